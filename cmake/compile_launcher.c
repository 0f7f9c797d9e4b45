/* Compiler launcher of the test programs' files, built by the configuration
 * for the build machine (cmake/CompileLauncher.cmake):
 *
 *   nbx_compile_launcher [--relative] [NAME=VALUE...] -- command [argument...]
 *
 * sets each NAME to VALUE in the environment (ccache's settings for the
 * files that read the precompiled header) and runs the command; with
 * --relative, every argument that starts with the working folder and a
 * slash is passed on without them. CMake names clang's precompiled header
 * by absolute paths after -Xclang, which ccache leaves as they are;
 * relative to the build folder (ninja runs each compile there) they are the
 * same in every clone, and so are ccache's entries of the test files.
 *
 * It replaces a shell script and env(1) in front of ccache: their starts
 * cost some 25 ms a compile, several seconds of a build of ccache hits. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The arguments' part after the folder when the argument starts with the
 * folder and a slash; the argument itself otherwise. */
static char* without_folder(char* argument, const char* folder) {
    size_t length = folder ? strlen(folder) : 0;
    if (length > 1 && strncmp(argument, folder, length) == 0 && argument[length] == '/')
        return argument + length + 1;
    return argument;
}

/* $PWD when it names the working folder (the name the shells give it, as a
 * script launcher saw it), NULL otherwise. */
static const char* logical_folder(void) {
    const char* pwd = getenv("PWD");
    struct stat named, here;
    if (!pwd || pwd[0] != '/' || stat(pwd, &named) != 0 || stat(".", &here) != 0)
        return NULL;
    return named.st_dev == here.st_dev && named.st_ino == here.st_ino ? pwd : NULL;
}

int main(int argc, char** argv) {
    int relative = 0;
    int at = 1;
    for (; at < argc && strcmp(argv[at], "--") != 0; ++at) {
        char* setting = argv[at];
        char* equals = strchr(setting, '=');
        if (strcmp(setting, "--relative") == 0) {
            relative = 1;
        } else if (equals && equals != setting) {
            *equals = '\0';
            if (setenv(setting, equals + 1, 1) != 0) {
                fprintf(stderr, "nbx_compile_launcher: cannot set %s: %s\n", setting,
                        strerror(errno));
                return 125;
            }
        } else {
            fprintf(stderr, "nbx_compile_launcher: %s is neither --relative nor NAME=VALUE\n",
                    setting);
            return 125;
        }
    }
    if (at + 1 >= argc) {
        fprintf(stderr,
                "usage: nbx_compile_launcher [--relative] [NAME=VALUE...] -- command "
                "[argument...]\n");
        return 125;
    }
    char** command = argv + at + 1;
    if (relative) {
        char* physical = getcwd(NULL, 0);
        const char* logical = logical_folder();
        for (char** argument = command + 1; *argument; ++argument) {
            char* shorter = without_folder(*argument, physical);
            if (shorter == *argument)
                shorter = without_folder(*argument, logical);
            *argument = shorter;
        }
    }
    execvp(command[0], command);
    fprintf(stderr, "nbx_compile_launcher: cannot run %s: %s\n", command[0], strerror(errno));
    return 127;
}
