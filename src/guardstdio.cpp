// The standard streams of a program started with some of them closed.
#include "guardstdio.h"

#include <fcntl.h>

// A descriptor 0, 1 or 2 that is closed when the program starts would go to
// the next file opened, the display connection among them: the wait would
// then read from the window system and never end.  Runs before anything is
// opened.
void guardstdio()
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            return;
}

