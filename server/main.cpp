/*
 * Hands the command line to runMarketCli and exits with its status.
 */
#include "market_cli.h"

int main(int argc, char** argv) {
    return runMarketCli(argc, argv);
}
