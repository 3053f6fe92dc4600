#pragma once

// The program's entry: "serve" and the administration commands. Returns the exit status: 0
// success, 1 bad input, nothing found or a failure at run time, 2 a usage error.
int runMarketCli(int argc, char** argv);
