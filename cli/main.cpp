#include <cstdio>

#include "cli/cli_run.h"

int main(int argc, char** argv) { return cli_main(argc, argv, stdout, stderr); }
