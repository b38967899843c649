// The subcommands of the tavo program: each registers itself on the
// application, and the table lists them in the order of the help.
#ifndef TAVO_CLI_COMMANDS_H
#define TAVO_CLI_COMMANDS_H

#include <CLI/CLI.hpp>
#include <vector>

namespace tavo::cli {

void addHeaderCommand(CLI::App& app);
void addSamplesCommand(CLI::App& app);
void addAnnotationsCommand(CLI::App& app);
void addAmplitudeCommand(CLI::App& app);
void addNstCommand(CLI::App& app);
void addConvertCommand(CLI::App& app);
void addPlotCommand(CLI::App& app);
void addDemoCommand(CLI::App& app);
void addViewCommand(CLI::App& app);

struct Command {
    const char* name;
    void (*add)(CLI::App& app);
};

inline const std::vector<Command>& commandTable() {
    static const std::vector<Command> table = {
        {"header", addHeaderCommand},
        {"samples", addSamplesCommand},
        {"annotations", addAnnotationsCommand},
        {"amplitude", addAmplitudeCommand},
        {"nst", addNstCommand},
        {"convert", addConvertCommand},
        {"plot", addPlotCommand},
        {"demo", addDemoCommand},
        {"view", addViewCommand},
    };
    return table;
}

}  // namespace tavo::cli

#endif
