#include <cstdio>

int main() {
    std::fputs("relaydex-demo-node: not built yet\n", stderr);
    return 1;
}
