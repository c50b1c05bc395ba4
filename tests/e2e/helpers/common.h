/* Shared bits of the end-to-end helper programs: UTF-8 output that survives
   pipes and files (WriteConsoleW does not), number parsing, and the bounded
   "hold until released" wait used by every helper that keeps something open. */
#ifndef E2E_HELPERS_COMMON_H
#define E2E_HELPERS_COMMON_H

#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static inline void WriteUtf8(HANDLE h, const wchar_t *text, int units)
{
    DWORD written;
    int bytes;
    char *buf;
    if (units == 0 || h == NULL || h == INVALID_HANDLE_VALUE)
        return;
    bytes = WideCharToMultiByte(CP_UTF8, 0, text, units, NULL, 0, NULL, NULL);
    if (bytes <= 0)
        return;
    buf = (char *)malloc((size_t)bytes);
    if (!buf)
        return;
    WideCharToMultiByte(CP_UTF8, 0, text, units, buf, bytes, NULL, NULL);
    if (units < 0)
        bytes--; /* the converted terminator */
    WriteFile(h, buf, (DWORD)bytes, &written, NULL);
    free(buf);
}

static inline void PrintTo(DWORD which, const wchar_t *fmt, va_list ap)
{
    wchar_t buf[2048];
    int n = _vsnwprintf(buf, sizeof buf / sizeof buf[0] - 1, fmt, ap);
    if (n < 0)
        n = (int)(sizeof buf / sizeof buf[0]) - 1;
    buf[n] = 0;
    WriteUtf8(GetStdHandle(which), buf, n);
}

/* Formats use %ls for wide strings: it means the same to every C runtime. */
static inline void Out(const wchar_t *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    PrintTo(STD_OUTPUT_HANDLE, fmt, ap);
    va_end(ap);
}

static inline void Err(const wchar_t *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    PrintTo(STD_ERROR_HANDLE, fmt, ap);
    va_end(ap);
}

/* Decimal or 0x-hex, signed or not; the whole text must be a number. */
static inline BOOL ParseLong(const wchar_t *text, long long *out)
{
    wchar_t *end;
    int neg = 0;
    const wchar_t *p = text;
    unsigned long long v;
    if (*p == L'-' || *p == L'+')
        neg = (*p++ == L'-');
    if (!*p)
        return FALSE;
    v = wcstoull(p, &end, 0);
    if (*end)
        return FALSE;
    *out = neg ? -(long long)v : (long long)v;
    return TRUE;
}

/* How a holding helper learns that it may let go. */
typedef struct {
    const wchar_t *releaseFile; /* let go once this file exists (may be NULL) */
    DWORD timeoutMs;            /* give up after this long in any case */
    BOOL watchStdin;            /* let go when standard input reaches its end */
} HoldOptions;

static inline void HoldDefaults(HoldOptions *o)
{
    o->releaseFile = NULL;
    o->timeoutMs = 120000;
    o->watchStdin = TRUE;
}

/* Consumes a hold option at argv[*i]; returns FALSE when argv[*i] is none. */
static inline BOOL HoldOption(HoldOptions *o, int argc, wchar_t **argv, int *i)
{
    long long v;
    if (!wcscmp(argv[*i], L"--timeout") && *i + 1 < argc && ParseLong(argv[*i + 1], &v) && v > 0) {
        o->timeoutMs = (DWORD)(v * 1000);
        *i += 1;
        return TRUE;
    }
    if (!wcscmp(argv[*i], L"--release-file") && *i + 1 < argc) {
        o->releaseFile = argv[*i + 1];
        *i += 1;
        return TRUE;
    }
    if (!wcscmp(argv[*i], L"--ignore-stdin")) {
        o->watchStdin = FALSE;
        return TRUE;
    }
    return FALSE;
}

#define HOLD_USAGE L"[--timeout SEC] [--release-file PATH] [--ignore-stdin]"

static inline DWORD WINAPI StdinDrain(LPVOID event)
{
    char buf[256];
    DWORD n;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, buf, sizeof buf, &n, NULL) && n > 0) {
    }
    SetEvent((HANDLE)event);
    return 0;
}

typedef struct {
    HoldOptions opt;
    HANDLE stdinDone;
    DWORD start;
} HoldState;

static inline void HoldBegin(HoldState *s, const HoldOptions *o)
{
    s->opt = *o;
    s->stdinDone = NULL;
    s->start = GetTickCount();
    if (o->watchStdin) {
        HANDLE t;
        s->stdinDone = CreateEventW(NULL, TRUE, FALSE, NULL);
        t = CreateThread(NULL, 0, StdinDrain, s->stdinDone, 0, NULL);
        if (t)
            CloseHandle(t);
    }
}

/* 1 released, 0 keep going, -1 timed out. Waits up to stepMs. */
static inline int HoldPoll(HoldState *s, DWORD stepMs)
{
    if (s->stdinDone) {
        if (WaitForSingleObject(s->stdinDone, stepMs) == WAIT_OBJECT_0)
            return 1;
    } else {
        Sleep(stepMs);
    }
    if (s->opt.releaseFile && GetFileAttributesW(s->opt.releaseFile) != INVALID_FILE_ATTRIBUTES)
        return 1;
    if (GetTickCount() - s->start >= s->opt.timeoutMs)
        return -1;
    return 0;
}

/* Blocks until released (returns 1) or timed out (returns -1). */
/* The helper's last word on stdout: Wine now and then reports a cleanly ended
   helper as killed, so the harness reads the code from here. */
static inline int HoldEnd(int code)
{
    Out(L"end %d\n", code);
    return code;
}

static inline int HoldWait(HoldState *s)
{
    int r;
    while ((r = HoldPoll(s, 50)) == 0) {
    }
    return r;
}

#endif
