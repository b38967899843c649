// tavo view DIR [--port N]: the records under DIR in the browser, served
// on 127.0.0.1 (cli/view/). Builds without libmicrohttpd keep the subcommand
// and say why it cannot run.
#include <memory>

#include "commands.h"
#include "record.h"
#if TAVO_VIEW
#include "view/server.h"
#endif

namespace tavo::cli {

void addViewCommand(CLI::App& app) {
    struct Options {
        std::string directory;
        int port = 8642;
    };
    auto options = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand(
        "view", "Serve the records under DIR to the browser on 127.0.0.1: scroll, zoom, annotations, records compared");
    cmd->add_option("DIR", options->directory, "Directory of records (sub-directories included)")->required();
    cmd->add_option("--port", options->port, "Port on 127.0.0.1 (0: any free port)")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    cmd->callback([options] {
#if TAVO_VIEW
        view::serve(options->directory, options->port);
#else
        throw Error("view: this tavo was built without the viewer (it needs libmicrohttpd: Debian's libmicrohttpd-dev)");
#endif
    });
}

}  // namespace tavo::cli
