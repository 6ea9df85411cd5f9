/* velmark's C interface: a JBM trace behind an opaque handle, items mapped through it
   in samples. For C and for foreign-function interfaces (ctypes, MATLAB/Octave
   loadlibrary, Julia ccall). Functions that fail keep their messages for
   velmark_last_error on the calling thread. */
#ifndef VELMARK_H
#define VELMARK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VELMARK_C_API
#else
#define VELMARK_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A trace read and validated; only read by the mapping, so threads may share it. */
typedef struct velmark_trace velmark_trace;

/* Reads and validates the trace file at `path` (UTF-8); NULL on failure. */
VELMARK_C_API velmark_trace* velmark_trace_open(const char* path);

/* Maps the item that starts at sample `start` and lasts `length` samples at rate `fs`
   into *start_out and *n_out (what velmark prints for it); 0 on success, -1 on failure
   (the outputs are then left alone). */
VELMARK_C_API int velmark_map_item(const velmark_trace* trace, uint32_t fs, double start, double length,
                                   uint64_t* start_out, uint64_t* n_out);

/* Maps `count` items in one walk over the trace, item k into starts_out[k] and
   ns_out[k] (what velmark -file writes for it); 0 when every item was mapped, -1
   otherwise: the outputs of an item that cannot be mapped are set to 0, and the last
   error names each such item ("item K: " and its message). */
VELMARK_C_API int velmark_map_items(const velmark_trace* trace, uint32_t fs, size_t count, const double* starts,
                                    const double* lengths, uint64_t* starts_out, uint64_t* ns_out);

/* The messages of the calling thread's last failure, each ending in a line feed,
   exactly as velmark prints them; "" before any failure. Valid until the thread's
   next call of this interface. */
VELMARK_C_API const char* velmark_last_error(void);

/* Releases the trace; NULL is allowed. */
VELMARK_C_API void velmark_trace_close(velmark_trace* trace);

#ifdef __cplusplus
}
#endif

#endif /* VELMARK_H */
