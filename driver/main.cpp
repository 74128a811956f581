// gorx-reconstruct: reads test cases from standard input and reconstructs each.
#include <cstdio>

int main() {
    std::fputs("gorx-reconstruct: not yet built\n", stderr);
    return 0;
}
