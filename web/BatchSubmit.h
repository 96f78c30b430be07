/* libparlowen.so, for the judges' server only (not part of parlowen.h): several submissions to one
 * database file committed together. Each is stored, refused and tallied exactly as
 * ShowAll_CountPf would do it on its own, and gets the text ShowAll_ErrorStr would then give;
 * a refused one undoes only its own writes. */
#ifndef PARLOWEN_BATCH_H
#define PARLOWEN_BATCH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ShowAllBatch ShowAllBatch;

typedef struct ShowAllSubmission {
    const char *msNo, *ksXh, *pwXh, *pwFs, *pwIp; /* as ShowAll_CountPf takes them */
    const char *errorStr; /* set by the call: empty when stored; valid until the next call */
} ShowAllSubmission;

ShowAllBatch *ShowAllBatch_Create(void);
void ShowAllBatch_Release(ShowAllBatch *);
int ShowAllBatch_CountPf(ShowAllBatch *, const char *dataFn, const char *pwStr,
                         ShowAllSubmission *submissions, size_t count);
/* The same, each submission with the key its form was served with (64 hexadecimal digits, or
 * NULL for a key made by the call): a submission whose key is already stored is answered as
 * stored and written only once. */
int ShowAllBatch_CountPfKeyed(ShowAllBatch *, const char *dataFn, const char *pwStr,
                              ShowAllSubmission *submissions, const char *const *keys,
                              size_t count);

#ifdef __cplusplus
}
#endif

#endif
