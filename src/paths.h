// Names walked one component at a time through folder descriptors, for the
// files a run reads and the files it writes alike.
#pragma once

#include <string>
#include <sys/stat.h>

// The place a name leads to: a folder, and a name in it that is not a link
// (or not there yet); or, when the kernel's own links lead on from there, a
// link that only the kernel can follow to the object it stands for.
struct place {
    int folder = -1;
    std::string name;
    bool kernellink = false;
};

void closeplace(place &p);

// Walks name from the folder start (AT_FDCWD: the working folder; a name
// that begins with "/" from the root), each component opened without
// following it, each link read from the object checked and followed as the
// kernel follows it, except that a link in a sticky folder anyone may write
// is followed only when its owner is the folder's or ours (the kernel's
// protected_symlinks rule, whether or not the system turns it on).  False
// with errno for a folder that is missing or cannot be searched, an
// untrusted link, a loop, or a name that can only be a folder.
bool findplace(int start, const char *name, place &p);

// The folder that name's last component is in, walked as findplace walks,
// and that last component, not looked at: a run that reads and writes
// names of one folder finds the folder once, so that both are taken from
// the same folder whatever is renamed on the way to it meanwhile.
bool findfolder(int start, const char *name, place &p);

// Opens the file name leads to, from start, for reading, with flags added
// to O_RDONLY (O_NONBLOCK, say): -1 with errno when the walk fails or the
// file cannot be opened.  A name that a swap turns into a link between the
// walk and the open is walked again.  Names too long for the system to take
// are refused as the system refuses them.
int openforreading(int start, const char *name, int flags);

// The kernel's protected_fifos and protected_regular rule, at its strictest
// setting, kept whether or not the system turns it on: an existing named
// pipe or regular file in a sticky folder that others may write (anyone, or
// its group) is opened for writing only when it is ours or the folder
// owner's.  file is what the object in folder is.
bool maywriteexisting(int folder, const struct stat &file);
