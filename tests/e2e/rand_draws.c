/* Preloaded into the game by the scenarios that read where the silo stood:
 * every value rand() gives the game's own code is written, as it is drawn,
 * to the file named by E2E_RAND_DRAWS, one line each: the value and where in
 * the game it was drawn (the return address's offset in the executable).
 * Draws by the libraries (libpulse draws some at sound start) are left out,
 * so the file holds exactly the draws the game's rules make. The file's
 * first line is written when the helper is loaded, which shows that it was. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int out = -1;
// The executable's own code, as loaded.
static uintptr_t base;
static struct {
    uintptr_t from, to;
} code[8];
static int code_parts;

static int find_executable(struct dl_phdr_info *info, size_t size, void *data)
{
    (void)size;
    (void)data;
    // The first object listed is the executable itself.
    base = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum && code_parts < 8; i++) {
        const ElfW(Phdr) *p = &info->dlpi_phdr[i];
        if (p->p_type == PT_LOAD && (p->p_flags & PF_X)) {
            code[code_parts].from = base + p->p_vaddr;
            code[code_parts].to = base + p->p_vaddr + p->p_memsz;
            code_parts++;
        }
    }
    return 1;
}

static void say(const char *line, int n)
{
    if (out >= 0 && n > 0)
        (void)!write(out, line, (size_t)n);
}

__attribute__((constructor)) static void install(void)
{
    const char *path = getenv("E2E_RAND_DRAWS");
    if (!path)
        return;
    out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    dl_iterate_phdr(find_executable, NULL);
    char line[96];
    say(line, snprintf(line, sizeof line, "e2e_rand_draws: loaded, %d code parts\n", code_parts));
}

static int from_the_game(uintptr_t caller)
{
    for (int i = 0; i < code_parts; i++) {
        if (caller >= code[i].from && caller < code[i].to)
            return 1;
    }
    return 0;
}

int rand(void)
{
    static int (*real)(void);
    if (!real)
        *(void **)&real = dlsym(RTLD_NEXT, "rand");
    int value = real();
    uintptr_t caller = (uintptr_t)__builtin_return_address(0);
    if (from_the_game(caller)) {
        char line[64];
        say(line, snprintf(line, sizeof line, "%d %lx\n", value, (unsigned long)(caller - base)));
    }
    return value;
}
