// Starts, prints one line and ends: the least a process costs.
#include <cstdio>

int main()
{
    puts("x");
}
