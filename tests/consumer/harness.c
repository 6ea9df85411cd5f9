/* harness TRACE UNDO_CONCAT OUTPUT: a harness of someone else's in C, through the
   C interface alone. Prints the version, the first frames, the items of the
   segmentation file mapped in one walk (and one that cannot be), rewrites the file
   into OUTPUT, and shows that a missing file and an invalid trace fail with codes
   of their own. */
#include <stdio.h>
#include <string.h>
#include <velmark/velmark.h>

int main(int argc, char** argv) {
  velmark_trace* trace;
  int64_t rtp_ts[3];
  int32_t rcv_time[3];
  double play_time[3];
  double starts[4] = {0, 64000, 128000, 1e9}, lengths[4] = {64000, 64000, 64000, 1};
  uint64_t starts_out[4], ns_out[4];
  int status[4], k, missing_code, invalid_code;
  char missing[4096];

  if (argc != 4) {
    fputs("usage: harness TRACE UNDO_CONCAT OUTPUT\n"
          "Maps four items through the JBM trace TRACE in one walk (the last cannot be mapped),\n"
          "rewrites UNDO_CONCAT into OUTPUT as velmark -file does, and shows the codes of two failures.\n",
          stderr);
    return 2;
  }
  if (strcmp(velmark_version(), VELMARK_VERSION_STRING) != 0) return 1;
  printf("velmark %s (%d.%d.%d)\n", velmark_version(), VELMARK_VERSION_MAJOR, VELMARK_VERSION_MINOR,
         VELMARK_VERSION_PATCH);
  trace = velmark_trace_open(argv[1]);
  if (trace == NULL) {
    fputs(velmark_last_error(), stderr);
    return 1;
  }
  if (velmark_trace_frames(trace, 0, 3, rtp_ts, rcv_time, play_time) != 0) return 1;
  printf("%lu frames, the first at %lld %ld %.1f\n", (unsigned long)velmark_trace_size(trace), (long long)rtp_ts[0],
         (long)rcv_time[0], play_time[0]);
  if (velmark_map_items_status(trace, 16000, 4, starts, lengths, starts_out, ns_out, status) != -1) return 1;
  for (k = 0; k < 4; ++k) {
    printf("item %d: -start %llu -n %llu (%s)\n", k, (unsigned long long)starts_out[k], (unsigned long long)ns_out[k],
           status[k] == VELMARK_OK ? "mapped" : velmark_error_name(status[k]));
  }
  fputs(velmark_last_error(), stdout);
  if (velmark_rewrite_segments(trace, 16000, argv[2], argv[3]) != 0) {
    fputs(velmark_last_error(), stderr);
    return 1;
  }
  velmark_trace_close(trace);
  velmark_trace_close(NULL);

  if (strlen(argv[1]) + sizeof ".missing" > sizeof missing) return 2;
  strcpy(missing, argv[1]);
  strcat(missing, ".missing");
  if (velmark_trace_open(missing) != NULL) return 1;
  missing_code = velmark_last_error_code();
  if (velmark_trace_open(argv[2]) != NULL) return 1; /* a segmentation file is no trace */
  invalid_code = velmark_last_error_code();
  printf("missing: %s; not a trace: %s\n", velmark_error_name(missing_code), velmark_error_name(invalid_code));
  return missing_code == VELMARK_ERROR_CANNOT_OPEN && invalid_code == VELMARK_ERROR_INVALID_TRACE ? 0 : 1;
}
