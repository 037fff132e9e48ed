// The few POSIX calls that the shared test sources use and the Windows C
// library lacks, so that those sources build unchanged for Windows. Included
// ahead of every shared test source by the Windows build.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Replaces the trailing "XXXXXX" of `pattern` and creates that folder; the
// pattern, or null when no such folder could be made.
char* mkdtemp(char* pattern);
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);

#ifdef __cplusplus
}
#endif
