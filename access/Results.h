// Names for the results a caller does not act on, one for each reason, so that no result is dropped
// without saying why.
#pragma once

#include "platform/HResult.h"
#include "trace/DebugTrace.h"

// A write whose value the caller keeps on its side as well: a model table, a page's control, a value
// the host held a moment ago, a marker for the host. The host refuses only a value outside the
// parameter's type, and these keep to it; should it refuse one all the same, the access layer has
// traced the number and the code, and there is nothing to undo or to try again.
constexpr void WrittenThrough(HRESULT) noexcept {}

// One parameter of a reset: the reset goes on with the others whatever the host answers, and the
// access layer traces a refusal.
constexpr void ResetStep(HRESULT) noexcept {}

// A failure the callee has shown to the user itself, after which the caller has no step of its own
// to leave out.
constexpr void ReportedToUser(bool) noexcept {}

// A result that cannot be a failure where the call is made: the caller has checked what the callee
// checks, or hands it only numbers of the catalogue's own structure. Should it be one all the same,
// the fault is this program's or the catalogue's: traced as an error at the caller's place.
// (The caller's place comes from the compiler's builtins, which clang and GCC both know.)
inline void ExpectDone(bool done, const char* function = __builtin_FUNCTION(),
                       unsigned line = __builtin_LINE())
{
    if (!done && g_Trace.IsActive(TRACE_ERROR))
        g_Trace.TraceMessage(TRACE_ERROR, function, line, "Unexpected failure");
}
inline void ExpectDone(HRESULT hr, const char* function = __builtin_FUNCTION(),
                       unsigned line = __builtin_LINE())
{
    if (FAILED(hr) && g_Trace.IsActive(TRACE_ERROR))
        g_Trace.TraceError(TRACE_ERROR, function, line, hr);
}
