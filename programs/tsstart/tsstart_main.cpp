/*
 * Passes its arguments to the service starter and exits with its status.
 */
#include "platform/service/service_starter.h"

int main(int argc, char** argv) { return tessaro::platform::RunServiceStarter(argc, argv); }
