/* Export and linkage macros shared by every public header of the library. */
#ifndef KIVO_EXPORT_H
#define KIVO_EXPORT_H

/* KIVO_API declares an exported function, KIVO_API_DATA an exported variable. */
#if defined(_WIN32)
#  if defined(KIVO_STATIC)
#    define KIVO_API_DATA
#  elif defined(KIVO_BUILDING_LIBRARY)
#    define KIVO_API_DATA __declspec(dllexport)
#  else
#    define KIVO_API_DATA __declspec(dllimport)
#  endif
#  define KIVO_API KIVO_API_DATA
#else
#  define KIVO_API_DATA __attribute__((visibility("default")))
/* A program calls the shared library through its global offset table, as
 * dllimport has it on Windows: one indirect call, no PLT stub between. */
#  if !defined(KIVO_BUILDING_LIBRARY) && !defined(KIVO_STATIC) && defined(__has_attribute)
#    if __has_attribute(noplt)
#      define KIVO_API __attribute__((visibility("default"), noplt))
#    endif
#  endif
#  ifndef KIVO_API
#    define KIVO_API KIVO_API_DATA
#  endif
#endif

#ifdef __cplusplus
#  define KIVO_EXTERN_C_BEGIN extern "C" {
#  define KIVO_EXTERN_C_END }
#else
#  define KIVO_EXTERN_C_BEGIN
#  define KIVO_EXTERN_C_END
#endif

#endif
