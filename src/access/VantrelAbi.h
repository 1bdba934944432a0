#pragma once

/* The C interface of the client component's industry library, shared by the bench (which calls
 * it) and the reference library (which implements it). Plain C so a library written in any
 * language can keep to it; every layout below is fixed, byte for byte. */

#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The real library is a 32-bit Windows DLL with stdcall exports; elsewhere the platform's default
 * convention applies. */
#if defined(_WIN32) && !defined(_WIN64)
#define VANTREL_CALL __stdcall
#else
#define VANTREL_CALL
#endif

#if defined(_WIN32)
#define VANTREL_EXPORT __declspec(dllexport)
#else
#define VANTREL_EXPORT __attribute__((visibility("default")))
#endif

/* One UTF-16 code unit: 2 bytes everywhere (wchar_t is 4 bytes on Linux). */
typedef char16_t VantrelChar;

/* "CallVantrel": the request is NUL-terminated (a lone NUL when empty); the reply buffer holds
 * 1,048,576 or 10,000 characters whose content is not prepared, and the library ends its reply
 * with a NUL inside it. The return value is not used. */
typedef int32_t(VANTREL_CALL* VantrelCallFn)(const VantrelChar* request, VantrelChar* reply);
#define VANTREL_CALL_EXPORT "CallVantrel"

/* Counted text: the pointer handed over points at the first character; the 12 bytes before it
 * are this header and a NUL follows the last character. An empty text is a null pointer. */
typedef struct VantrelCountedHeader {
    uint16_t codePage; /* VANTREL_CODEPAGE_UTF16 */
    uint16_t charSize; /* 2 */
    int32_t refCount;  /* 1 for the texts the bench passes */
    int32_t length;    /* in characters, without the closing NUL */
} VantrelCountedHeader;

#define VANTREL_COUNTED_HEADER_SIZE 12

/* Text encodings a stream may declare, as Windows code page numbers. */
#define VANTREL_CODEPAGE_ANSI 0     /* the system's ANSI code page */
#define VANTREL_CODEPAGE_UTF16 1200 /* little-endian */
#define VANTREL_CODEPAGE_UTF8 65001

/* The stream object a named export returns: the library owns it until the bench calls destroy,
 * which it does while the library is still loaded. read copies the next bytes from the current
 * position and returns how many it copied (0 at the end, negative on failure); the bench reads
 * until read gives 0 and does not rely on size, which tells the whole length for other users.
 * codePage names the encoding of the bytes (VANTREL_CODEPAGE_*). */
typedef struct VantrelStream VantrelStream;
typedef struct VantrelStreamFunctions {
    int64_t(VANTREL_CALL* size)(VantrelStream* self);
    int32_t(VANTREL_CALL* read)(VantrelStream* self, void* buffer, int32_t capacity);
    uint32_t(VANTREL_CALL* codePage)(VantrelStream* self);
    void(VANTREL_CALL* destroy)(VantrelStream* self);
} VantrelStreamFunctions;
struct VantrelStream {
    const VantrelStreamFunctions* functions;
};

/* A named export: data and config as counted texts (null when empty); returns the stream, or
 * null when it has nothing to give. */
typedef VantrelStream*(VANTREL_CALL* VantrelNamedFn)(const VantrelChar* data,
                                                     const VantrelChar* config);

/* The header of a counted text (the pointer must not be null). */
static inline const VantrelCountedHeader* VantrelCountedHeaderOf(const VantrelChar* text) {
    return (const VantrelCountedHeader*)((const unsigned char*)text - VANTREL_COUNTED_HEADER_SIZE);
}

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(VantrelChar) == 2, "UTF-16 code units are 2 bytes");
static_assert(sizeof(VantrelCountedHeader) == VANTREL_COUNTED_HEADER_SIZE,
              "the counted text header is 12 bytes");
static_assert(offsetof(VantrelCountedHeader, charSize) == 2 &&
                  offsetof(VantrelCountedHeader, refCount) == 4 &&
                  offsetof(VantrelCountedHeader, length) == 8,
              "counted text header fields sit 12, 10, 8 and 4 bytes before the characters");
#endif
