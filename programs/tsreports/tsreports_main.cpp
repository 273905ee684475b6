// tsreports: the report server the engine starts for its first TSREPORT.
#include "platform/home.h"
#include "reports/report_server.h"

int main() {
    tessaro::platform::PrepareDeveloperRoot();
    return tessaro::reports::RunReportServer();
}
