/* libparlowen.so: the web scoring object for the judges' pages. UTF-8 texts; every function
 * returns 0 for success. A returned text stays valid until the next call on the same object. */
#ifndef PARLOWEN_H
#define PARLOWEN_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ShowAll ShowAll;

ShowAll *ShowAll_Create(void);
void ShowAll_Release(ShowAll *);
int ShowAll_OnStartPage(ShowAll *, void *scriptingContext);
int ShowAll_OnEndPage(ShowAll *);
int ShowAll_NowPw(ShowAll *, const char **value);
int ShowAll_CountPf(ShowAll *, const char *dataFn, const char *pwStr, const char *msNo,
                    const char *ksXh, const char *pwXh, const char *pwFs, const char *pwIp);
int ShowAll_ErrorStr(ShowAll *, const char **value);

#ifdef __cplusplus
}
#endif

#endif
