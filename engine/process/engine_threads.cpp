// The long-lived threads of the engine: the main thread, the termination watcher, the
// window thread with the engine window's procedure, and the request listener.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/process/engine.h"
#include "engine/server/copy_data_intake.h"
#include "engine/server/engine_mode.h"
#include "engine/server/mail_spooler.h"
#include "engine/server/pipe_listener.h"
#include "engine/server/server_error_log.h"
#include "platform/error_words.h"
#include "platform/file_system.h"
#include "platform/named_event.h"
#include "platform/service/manual_reset_event.h"
#include "platform/service/service_host.h"
#include "platform/win32_error.h"
#include "platform/window.h"
#include "support/trace_log.h"

using tessaro::platform::ManualResetEvent;
using tessaro::platform::NamedEvent;
using tessaro::platform::Window;
using tessaro::platform::WindowMessage;

namespace {

// Bound on the wait for request threads after StopAll at shutdown; past it the engine logs a
// timeout and shuts the server down anyway.
constexpr unsigned kWorkerDrainMilliseconds = 10000;

// Owns the named event and blocks until some process sets it. std::_Exit then ends the process
// with 1 at once, skipping MainThread's orderly shutdown and all static destructors.
void TerminationWatcherThread(std::unique_ptr<NamedEvent> event) {
    event->Wait(tessaro::platform::kWaitInfinite);
    event.reset();
    LogServerError("Termination event was set by client (flush queue).", 0);
    std::_Exit(1);
}

void StartTerminationWatcher() {
    long error = 0;
    std::unique_ptr<NamedEvent> event = NamedEvent::Create(kTerminationEventName, &error);
    // Without the event the engine runs on with no watcher; the failure is only logged.
    if (!event) {
        LogServerError("Error attempting to create termination event.", error);
        return;
    }
    // Only the engine's user and its group may set it.
    tessaro::platform::SetFileMode(NamedEvent::PathOf(kTerminationEventName), 0620);
    // A set that this engine did not see happen was meant for one before it (a gateway that
    // gave up on an engine that has gone since): it must not end this one.
    event->Reset();
    // The thread is detached, so nothing joins it; it lives until the event is set or the process
    // ends.
    try {
        std::thread(TerminationWatcherThread, std::move(event)).detach();
    } catch (const std::system_error& e) {
        LogServerError("Error attempting to create termination event.",
                       tessaro::platform::Win32ErrorFromErrno(e.code().value()));
    }
}

}  // namespace

// Runs the engine window's message loop on its own thread until a quit message arrives. The window
// is published in m_window under m_windowMutex so that MainThread can post that quit.
void CEngine::WindowThread() {
    long error = 0;
    auto window = Window::Create(
        kEngineWindowClass, kEngineWindowTitle,
        [this](Window& w, WindowMessage& message) { return WindowProc(w, message); }, &error);
    if (!window) {
        LogServerError("Error attempting to create the main window.", error);
        if (!m_serviceMode) {
            // Without its window the desktop engine would deliver no mail and take no request of
            // the Windows 95 road (a window of that class still exists: another engine runs): it
            // ends, and says so where it was started.
            std::fprintf(stderr,
                         "tsengine: error %s: the engine window could not be created (is another engine running?); "
                         "the desktop engine ends.\n",
                         tessaro::platform::ErrorNumberWithWords(error).c_str());
            RequestStop();
        }
        return;
    }
    if (!m_serviceMode) window->EnableCloseSignals();
    {
        std::lock_guard lock(m_windowMutex);
        // This check and MainThread's closing block hold the same mutex. Either MainThread finds
        // m_window and posts the quit, or this thread sees m_windowClosing and returns, so a loop
        // nobody would end is never entered.
        if (m_windowClosing) return;
        m_window = window.get();
    }
    window->RunMessageLoop();
    // The mail spooler lets go of the window before it is destroyed. m_window is cleared under the
    // lock so that MainThread never posts to a freed window.
    if (m_services.mail) m_services.mail->DetachWindow();
    {
        std::lock_guard lock(m_windowMutex);
        m_window = nullptr;
    }
    window.reset();
    WriteTraceLog("SERVER", "Information", "Exited main application message loop.");
}

// In service mode the stop is left to the service layer. In desktop mode it sets the event that
// MainThread waits on; while m_mainTermination is null, it does nothing.
void CEngine::RequestStop() {
    if (m_serviceMode) {
        tessaro::platform::RequestServiceStop();
    } else if (ManualResetEvent* event = m_mainTermination.load()) {
        // Cleared first, so that from now on WM_COPYDATA requests are handled as not listening.
        m_listening = 0;
        event->Set();
    }
}

// Any exception is logged with the last system error, and the message is answered with 0 so that
// none escapes into the message loop.
std::int64_t CEngine::WindowProc(Window& window, WindowMessage& message) {
    try {
        switch (message.msg) {
            // The mail spooler is tied to the window and its timer started, and mail already
            // waiting is processed now rather than at the first tick.
            case tessaro::platform::WM_CREATE:
                if (m_services.mail) {
                    AttachMailWindow(*m_services.mail, window, m_listening);
                    window.SetTimer(kMailTimerId, MailTimerPeriodMs());
                    m_services.mail->ProcessWaitingMessages();
                }
                return 0;
            case tessaro::platform::WM_DESTROY:
                // The service's window is not expected to be destroyed. The desktop engine treats
                // it as a stop, as RequestStop does, and both cases end the loop.
                if (m_serviceMode) {
                    LogServerError("Service handled unexpected WM_DESTROY message.", 0);
                } else {
                    m_listening = 0;
                    if (ManualResetEvent* event = m_mainTermination.load()) event->Set();
                }
                window.PostQuitMessage();
                return 0;
            case tessaro::platform::WM_QUERYENDSESSION:
                return 1;
            case tessaro::platform::WM_COPYDATA:
                return OnCopyData(message, m_listening == 1, Road());
            case tessaro::platform::WM_TIMER:
                if (message.wParam == kMailTimerId && m_services.mail) m_services.mail->ProcessWaitingMessages();
                return 0;
            case WM_MAILREADY:
                if (m_services.mail) m_services.mail->ProcessWaitingMessages();
                return 0;
            default:
                return 0;
        }
    } catch (...) {
        LogServerError("Unexpected error occurred in main message procedure.", tessaro::platform::GetLastError());
    }
    return 0;
}

// Startup runs in a fixed order: the watcher, the window thread and, off the Windows 95 road, the
// listener start; the thread then blocks on terminationEvent. Shutdown stops listening, joins the
// listener, drains requests and shuts the server down, and only then ends and joins the window
// thread.
unsigned CEngine::MainThread(ManualResetEvent* terminationEvent) {
    m_mainThreadRunning = true;
    try {
        StartTerminationWatcher();
        std::thread window([this] { WindowThread(); });
        std::unique_ptr<CPipeListener> listener;
        std::thread listenerThread;
        if (!IsWindows95()) {
            listener = std::make_unique<CPipeListener>(CPipeListener::DefaultSocketPath(), Road(), m_listening,
                                                       [this](const std::string& text, long number) {
                                                           LogServerError(text, number);
                                                           RequestStop();
                                                       });
            // The thread holds listener by reference, so listener is reset only after the join.
            listenerThread = std::thread([&listener] { listener->Run(); });
        }
        terminationEvent->Wait();
        m_listening = 0;
        if (listener) {
            listener->Stop();
            listenerThread.join();
            listener.reset();
        }
        // Requests in flight stop, their statements cancelled, and finish before the server's
        // objects go away.
        m_requestWatch.StopAll(RequestStop::ShuttingDown);
        if (!m_requestThreads.WaitForJobs(kWorkerDrainMilliseconds))
            LogServerError("Timed out while waiting for requests to finish.", 0);
        ShutdownServer();
        {
            std::lock_guard lock(m_windowMutex);
            m_windowClosing = true;
            if (m_services.mail) m_services.mail->DetachWindow();
            if (m_window) m_window->PostQuitMessage();
        }
        window.join();
    } catch (...) {
        LogServerError("Unexpected exception occurred in MainThread.", 0);
    }
    // Cleared once the window thread is joined, or after an exception has been logged.
    m_mainThreadRunning = false;
    return 0;
}
