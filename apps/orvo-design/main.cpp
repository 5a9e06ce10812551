#include "DesignHost.h"

int main(int argc, char** argv) {
    return RunDesignHost(argc, argv);
}
