#include <cstdio>

int main(int argc, char** argv)
{
    std::printf("Orvane: the script host is not wired in yet\n");
    return 0;
}
