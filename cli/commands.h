// The subcommands of the tavo program, each registered on the application.
#ifndef TAVO_CLI_COMMANDS_H
#define TAVO_CLI_COMMANDS_H

#include <CLI/CLI.hpp>

namespace tavo::cli {

void addHeaderCommand(CLI::App& app);
void addSamplesCommand(CLI::App& app);
void addAnnotationsCommand(CLI::App& app);
void addAmplitudeCommand(CLI::App& app);
void addNstCommand(CLI::App& app);
void addConvertCommand(CLI::App& app);
void addPlotCommand(CLI::App& app);
void addDemoCommand(CLI::App& app);

}  // namespace tavo::cli

#endif
