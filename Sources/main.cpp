/*
 * Hands the command line to KestruneApp::main and returns its result as the exit status.
 */
#include "UI/App/KestruneApp.h"

int main(int argc, char *argv[]) {
    return KestruneApp::main(argc, argv);
}
