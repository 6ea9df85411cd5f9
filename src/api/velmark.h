/* velmark's C interface: a JBM trace behind an opaque handle, items mapped through it
   in samples, segmentation files rewritten through it. For C and for foreign-function
   interfaces (ctypes, MATLAB/Octave loadlibrary, Julia ccall); C99, no C++ type or
   exception crosses it.

   Failures: a function that fails returns its failure value (NULL or -1) and keeps,
   for the calling thread, its messages (velmark_last_error) and their kind
   (velmark_last_error_code) until that thread's next failure. A success leaves them
   as they were.

   Threads: a trace is only read once it is open, so any number of threads may use
   one trace at once; each thread has its own last error.

   Memory: the library owns what it returns (a trace until velmark_trace_close, the
   text of velmark_last_error); outputs go into buffers that the caller owns and
   sizes. Running out of memory is a failure like any other
   (VELMARK_ERROR_OUT_OF_MEMORY), never an abort.

   What the caller can do wrong: NULL where a trace, path or buffer is needed, and
   counts that do not fit, are checked; the call fails with
   VELMARK_ERROR_INVALID_ARGUMENT and a message. A trace closed twice, used after it
   was closed, or never opened (a pointer of the caller's own making) cannot be
   checked: as with free(), that is the caller's fault and undefined behaviour.
   velmark_trace_close(NULL) does nothing. */
#ifndef VELMARK_H
#define VELMARK_H

#include <stddef.h>
#include <stdint.h>

#include <velmark/version.h>

#if defined(_WIN32)
#if defined(VELMARK_BUILDING_DLL)
#define VELMARK_C_API __declspec(dllexport)
#else
#define VELMARK_C_API
#endif
#else
#define VELMARK_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The kind of a failure; the messages say the rest. The values are fixed: new kinds
   may be added, none renumbered. */
typedef enum velmark_error {
  VELMARK_OK = 0,                    /* no failure */
  VELMARK_ERROR_CANNOT_OPEN = 1,     /* an input file cannot be opened (missing, not readable) */
  VELMARK_ERROR_READ = 2,            /* reading an open input failed */
  VELMARK_ERROR_INVALID_TRACE = 3,   /* not a valid JBM trace (too few entries, a bad line) */
  VELMARK_ERROR_INVALID_ITEM = 4,    /* an item cannot be mapped through the trace */
  VELMARK_ERROR_OUT_OF_MEMORY = 5,   /* memory ran out */
  VELMARK_ERROR_CANNOT_WRITE = 6,    /* an output cannot be created or written */
  VELMARK_ERROR_INVALID_ARGUMENT = 7 /* NULL or a count that does not fit; an output that is an input */
} velmark_error;

/* A trace read and validated. */
typedef struct velmark_trace velmark_trace;

/* The version of the library loaded, "MAJOR.MINOR.PATCH" (VELMARK_VERSION_STRING of
   its build). Static text; never fails. */
VELMARK_C_API const char* velmark_version(void);

/* Reads and validates the trace file at `path` (UTF-8 on Windows, the file system's
   bytes elsewhere), as velmark does before it maps anything. A new trace, which the
   caller releases with velmark_trace_close; NULL on failure (cannot open, read
   error, invalid trace, out of memory; NULL path: invalid argument). */
VELMARK_C_API velmark_trace* velmark_trace_open(const char* path);

/* Releases the trace. NULL is allowed and does nothing; a trace released already
   must not be released again nor used. */
VELMARK_C_API void velmark_trace_close(velmark_trace* trace);

/* The number of frames (played frames: the trace file's data lines); 0 for NULL,
   which is an invalid argument. */
VELMARK_C_API size_t velmark_trace_size(const velmark_trace* trace);

/* Copies the fields of the `count` frames from frame `first` (counted from 0 in file
   order) into the caller's buffers of at least `count` elements each: rtp_ts[k] the
   timestamp in ms, unwrapped past 32-bit wrap-arounds (-1: none), rcv_time[k] the
   receive time in ms (negative: not known), play_time[k] the play-out time in ms.
   A NULL buffer is a column not wanted. 0 on success; -1 when the frames are not
   all in the trace (first + count above velmark_trace_size) or the trace is NULL,
   with nothing written. */
VELMARK_C_API int velmark_trace_frames(const velmark_trace* trace, size_t first, size_t count, int64_t* rtp_ts,
                                       int32_t* rcv_time, double* play_time);

/* Maps the item that starts at sample `start` and lasts `length` samples at rate `fs`
   into *start_out and *n_out (what velmark prints for it); 0 on success, -1 on
   failure (invalid item; NULL trace or output: invalid argument), the outputs then
   left alone. */
VELMARK_C_API int velmark_map_item(const velmark_trace* trace, uint32_t fs, double start, double length,
                                   uint64_t* start_out, uint64_t* n_out);

/* Maps `count` items in one walk over the trace, item k (starts[k], lengths[k], in
   samples) into starts_out[k] and ns_out[k] (what velmark -file writes for it). 0
   when every item was mapped; -1 otherwise: the outputs of an item that cannot be
   mapped are set to 0, and the last error names each such item ("item K: " and its
   message). Wrong arguments (NULL with a count above 0, or a count too large for
   buffers of that many elements to fit in memory) are refused before anything is
   written. When memory runs out part-way (VELMARK_ERROR_OUT_OF_MEMORY), the items
   mapped by then have their outputs and the others are left as they were. */
VELMARK_C_API int velmark_map_items(const velmark_trace* trace, uint32_t fs, size_t count, const double* starts,
                                    const double* lengths, uint64_t* starts_out, uint64_t* ns_out);

/* velmark_map_items with the status of each item: `status` is NULL or a buffer of
   `count` elements, status[k] set with item k's outputs to VELMARK_OK for an item
   mapped, else the kind of its failure (VELMARK_ERROR_INVALID_ITEM). */
VELMARK_C_API int velmark_map_items_status(const velmark_trace* trace, uint32_t fs, size_t count,
                                           const double* starts, const double* lengths, uint64_t* starts_out,
                                           uint64_t* ns_out, int* status);

/* Rewrites the undo_concat segmentation file at `input_path` into the astrip lines
   at `output_path` (created or emptied) through the trace at rate `fs`, exactly as
   velmark -file does, refusing an output that is the input or the trace's file.
   0 on success; -1 on failure with velmark -file's messages ("Failed to process
   undo_concat file!" last): the input cannot be opened or read, an item cannot be
   mapped, the output cannot be written, out of memory; NULL: invalid argument. The
   output then holds the lines of the items before the failure. */
VELMARK_C_API int velmark_rewrite_segments(const velmark_trace* trace, uint32_t fs, const char* input_path,
                                           const char* output_path);

/* The messages of the calling thread's last failure, each ending in a line feed,
   exactly as velmark prints them; "" before any failure. The text stays the
   library's and valid until the thread's next failing call. */
VELMARK_C_API const char* velmark_last_error(void);

/* The kind of the calling thread's last failure; VELMARK_OK before any failure. */
VELMARK_C_API velmark_error velmark_last_error_code(void);

/* The name of a kind in words: "none", "cannot open", "read error", "invalid
   trace", "invalid item", "out of memory", "cannot write", "invalid argument";
   "unknown" for any other value. Static text. */
VELMARK_C_API const char* velmark_error_name(int code);

#ifdef __cplusplus
}
#endif

#endif /* VELMARK_H */
