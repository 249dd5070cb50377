// The standard streams of a program started with some of them closed.
#pragma once

void guardstdio();   // opens /dev/null on a closed descriptor 0, 1 or 2
