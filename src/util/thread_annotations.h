// The lock rules as attributes that clang's thread-safety analysis checks (-Wthread-safety, on
// in the KM_THREAD_SAFETY build): which mutex guards a member, which lock a function needs,
// takes or gives back. Other compilers see nothing.
//
//   KM_GUARDED_BY(mu)         the member is read and written only while mu is held
//   KM_PT_GUARDED_BY(mu)      what the pointer member points to is used only while mu is held
//   KM_REQUIRES(mu...)        the caller holds mu
//   KM_EXCLUDES(mu...)        the caller does not hold mu (the function takes it)
//   KM_ACQUIRE(mu...)         the function takes mu and returns holding it
//   KM_RELEASE(mu...)         the function gives mu back
//   KM_CAPABILITY("name")     the class is a lock
//   KM_SCOPED_CAPABILITY      the class holds a lock for as long as it lives
//   KM_RETURN_CAPABILITY(mu)  the function returns (a reference to) mu
//   KM_NO_THREAD_SAFETY_ANALYSIS  the function is not checked: say why where it is used
#pragma once

#if defined(__clang__)
#define KM_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KM_THREAD_ANNOTATION(x)
#endif

#define KM_CAPABILITY(name) KM_THREAD_ANNOTATION(capability(name))
#define KM_SCOPED_CAPABILITY KM_THREAD_ANNOTATION(scoped_lockable)
#define KM_GUARDED_BY(x) KM_THREAD_ANNOTATION(guarded_by(x))
#define KM_PT_GUARDED_BY(x) KM_THREAD_ANNOTATION(pt_guarded_by(x))
#define KM_ACQUIRED_BEFORE(...) KM_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define KM_ACQUIRED_AFTER(...) KM_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define KM_REQUIRES(...) KM_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KM_EXCLUDES(...) KM_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define KM_ACQUIRE(...) KM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KM_RELEASE(...) KM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KM_TRY_ACQUIRE(...) KM_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define KM_ASSERT_CAPABILITY(x) KM_THREAD_ANNOTATION(assert_capability(x))
#define KM_RETURN_CAPABILITY(x) KM_THREAD_ANNOTATION(lock_returned(x))
#define KM_NO_THREAD_SAFETY_ANALYSIS KM_THREAD_ANNOTATION(no_thread_safety_analysis)
