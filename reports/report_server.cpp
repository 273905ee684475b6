/*
 * Serves report requests that arrive as messages to a window. RunReportServer opens the settings
 * and a connection pool once, creates the named window and runs its message loop. Each copy-data
 * message tagged WM_DOREPORT goes to DoReport with the pool. DoReport checks the named folder,
 * reads the settings anew, builds per-request data sources over the shared pool and lets a
 * CReportJob read and run the request. The loop ends on WM_CLOSEREPORTSERVER or WM_DESTROY, after
 * which the print engine is closed.
 */
#include "reports/report_server.h"

#include <cstdlib>

#include "database/access/connection_pool.h"
#include "database/access/request_data_sources.h"
#include "platform/win32_error.h"
#include "platform/window.h"
#include "reports/print_engine_binding.h"
#include "reports/report_files.h"
#include "reports/report_job.h"
#include "support/registry.h"
#include "support/trace_log.h"
#include "support/web_exception.h"

namespace tessaro::reports {

// Returns 0 when no answer was written (the folder was refused or the settings could not be
// opened) and 1 when the job wrote an answer.
std::int64_t DoReport(ConnectionPool* pool, const std::string& folder) {
    // Only a request folder of this runtime root: the message's data names where the
    // server writes, so nothing else may be named there.
    if (!IsRequestFolder(folder)) {
        WriteTraceLog("REPORT", "Error",
                      "A report request named a folder outside the report work folder (" + folder + ").");
        return 0;
    }
    // Each request reads the settings as they stand: its own root key and settings object.
    std::unique_ptr<CRegistryKey> root;
    std::unique_ptr<CRegistrySettings> settings;
    try {
        root = OpenTessaroRootKey();
        settings = std::make_unique<CRegistrySettings>(root.get());
    } catch (CRegistryException* e) {
        WriteTraceLog("REPORT", "Error",
                      platform::ErrorNumberText(e->GetErrorCode(), "Error ") +
                          " occurred while attempting to open the Tessaro Registry key (" + e->GetErrorMessage() +
                          ").");
        e->Delete();
        return 0;
    }
    CRequestDataSources dataSources(settings.get(), pool);
    CReportJob job(folder, settings.get(), &dataSources);
    // A request that cannot be read is still answered in its folder, with the reason Read left in
    // m_errorText.
    if (!job.Read()) {
        job.ClearResponse();
        job.WriteFailure(0,
                         (CWebMessage("Unexpected error occurred while attempting to restore report request "
                                      "parameters (") +
                          job.m_errorText + ").")
                             .Html(),
                         CPrintEngine::LibraryLine());
        return 1;
    }
    try {
        job.Run();
    } catch (const ReportJobFatal&) {
        // std::exit ends the process without unwinding, so job, dataSources and the settings are
        // not destroyed.
        std::exit(1);  // the job has logged and answered
    } catch (...) {
        WriteTraceLog("REPORT", "Error", "Unexpected error occurred in DoReport message procedure.");
        std::exit(1);
    }
    return 1;
}

int RunReportServer() {
    platform::BlockCloseSignals();
    // A second instance ends at once, without a word.
    if (!platform::FindWindow("", kReportServerWindow).empty()) return 0;
    std::unique_ptr<CRegistryKey> root;
    std::unique_ptr<CRegistrySettings> settings;
    // The report server's own pool for the requests' data sources, as the engine keeps one.
    std::unique_ptr<ConnectionPool> pool;
    try {
        root = OpenTessaroRootKey();
        settings = std::make_unique<CRegistrySettings>(root.get());
        pool = std::make_unique<ConnectionPool>(settings.get());
    } catch (CRegistryException* e) {
        WriteTraceLog("REPORT", "Error",
                      platform::ErrorNumberText(e->GetErrorCode(), "Error number ") +
                          " occurred during initialization of settings object - " + e->GetErrorMessage());
        e->Delete();
        return 0;
    } catch (CWebException* e) {
        WriteTraceLog("REPORT", "Error",
                      "Error occurred during initialization of connection list - " + e->GetMessage() + " (" +
                          e->GetDetail() + ")");
        e->Delete();
        return 0;
    }
    // The handler keeps a plain pointer; the pool outlives it, because pool is destroyed only when
    // this function returns after the loop.
    ConnectionPool* p = pool.get();
    long error = 0;
    auto window = platform::Window::Create(
        kReportServerWindow, kReportServerWindow,
        [p](platform::Window& w, platform::WindowMessage& m) -> std::int64_t {
            if (m.msg == platform::WM_COPYDATA && m.dwData == WM_DOREPORT) return DoReport(p, m.data);
            if (m.msg == WM_CLOSEREPORTSERVER || m.msg == platform::WM_DESTROY) w.PostQuitMessage();
            return 0;
        },
        &error);
    if (!window) {
        // 183: another report server runs already; this one is not needed.
        if (error == 183) return 0;
        WriteTraceLog("REPORT", "Error",
                      platform::WindowsErrorText(error) + " while creating the report server window.");
        return 1;
    }
    // Close signals, blocked at the start, are enabled only once the window exists.
    window->EnableCloseSignals();
    window->RunMessageLoop();
    // The engine is closed once, after the loop; a failure is logged and the exit code stays 0.
    try {
        CPrintEngine::Close();
    } catch (...) {
        WriteTraceLog("REPORT", "Error", "Unexpected error occurred in CCrystalEngine::Close.");
    }
    return 0;
}

}  // namespace tessaro::reports
