/* Preloaded into the game by the scenarios that read where the silo stood:
 * every value rand() gives the game's own code is written, as it is drawn,
 * to the file named by E2E_RAND_DRAWS, one line each: the value, where in
 * the game it was drawn (the return address's offset in the executable) and
 * whether a title pass or a hit drew it.
 * Draws by the libraries (libpulse draws some at sound start) are left out,
 * so the file holds exactly the draws the game's rules make. The file's
 * first line is written when the helper is loaded, which shows that it was.
 * With E2E_RAND_TITLE_PLACE="X Y" every title pass draws X, then Y: the
 * silo's place at the start of any game. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int out = -1;
static int draws_per_hit;
// E2E_RAND_TITLE_PLACE, when given.
static int steer = 0, steer_x, steer_y;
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
    const char *per_hit = getenv("E2E_DRAWS_PER_HIT");
    draws_per_hit = per_hit ? atoi(per_hit) : 0;
    const char *place = getenv("E2E_RAND_TITLE_PLACE");
    steer = place && sscanf(place, "%d %d", &steer_x, &steer_y) == 2;
    char line[96];
    say(line, snprintf(line, sizeof line, "e2e_rand_draws: loaded, %d code parts, %d draws a hit\n", code_parts,
                       draws_per_hit));
}

static int from_the_game(uintptr_t caller)
{
    for (int i = 0; i < code_parts; i++) {
        if (caller >= code[i].from && caller < code[i].to)
            return 1;
    }
    return 0;
}

// What drew: a title pass (two draws, x then y) or a hit (E2E_DRAWS_PER_HIT
// draws, the last two its place). The game's first two draws are a title
// pass's; a draw from that x's place in the code starts a title pass unless
// it falls within a hit (a hit may place the silo through the same code).
static uintptr_t x_site, y_site;
static int hit_left, y_next;

static int title_draw(uintptr_t caller)
{
    if (!x_site)
        x_site = caller;
    else if (!y_site && caller != x_site)
        y_site = caller;
    if (hit_left > 0) {
        hit_left--;
        return 0;
    }
    if (caller == x_site || (caller == y_site && y_next)) {
        y_next = caller == x_site;
        return 1;
    }
    hit_left = draws_per_hit - 1;
    y_next = 0;
    return 0;
}

int rand(void)
{
    // glibc's rand() is random(): the same draw, without dlsym, whose version
    // glibc 2.34 moved, so the helper loads in the older roots too.
    int value = (int)random();
    uintptr_t caller = (uintptr_t)__builtin_return_address(0);
    if (from_the_game(caller)) {
        int title = title_draw(caller);
        if (title && steer)
            value = caller == x_site ? steer_x : steer_y;
        char line[64];
        say(line, snprintf(line, sizeof line, "%d %lx %s\n", value, (unsigned long)(caller - base),
                           title ? "title" : "hit"));
    }
    return value;
}
