// quorvane: the exchange side of a FIX 4.4 connection, for testing FIX clients.
#include "base/console.hpp"
#include "server/options.hpp"
#include "server/startup.hpp"

int main(int argc, char** argv) {
    const Options opts = parseOptions(argc, argv);
    if (opts.help) {
        writeConsole(usageText());
        return 0;
    }
    if (opts.version) {
        writeConsole(versionText());
        return 0;
    }
    return runServer(opts.session);
}
