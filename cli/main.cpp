/*
 * Prepares the standard streams, then exits with cli_main's result.
 */
#include <cstdio>

#include "cli/cli_console.h"
#include "cli/cli_run.h"

int main(int argc, char** argv) {
  console_prepare_standard_streams();
  return cli_main(argc, argv, stdout, stderr);
}
