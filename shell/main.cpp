// SPDX-License-Identifier: GPL-3.0-or-later
// main.cpp: the process entry point; the engine's life is in startup.cpp.
#include "shell.h"

int main(int argc, char** argv) { return run_engine(argc, argv); }
