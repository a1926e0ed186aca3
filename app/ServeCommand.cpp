#include "app/ServeCommand.h"

#include <csignal>
#include <cstdio>

#include "app/ContentServer.h"

namespace app {

int Serve(const ServeOptions& options) {
    // Blocked before the server's threads exist, so that they inherit the
    // mask and the signal is taken here by sigwait, not inside a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ContentServer server;
    std::string error;
    if (!server.Start(options.folder, options.host, options.port, &error)) {
        std::fprintf(stderr, "crayonbox serve: %s\n", error.c_str());
        return 1;
    }
    std::printf("serving %s at http://%s:%d/\n", options.folder.c_str(), options.host.c_str(), server.Port());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    return 0;
}

}  // namespace app
