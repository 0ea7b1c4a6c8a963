/*
 * Compiles patterns with PCRE2 and runs them on UTF-8 subjects. TRegex compiles the plain form at
 * construction and, on the first match that asks for a time budget, a second form with a callout
 * that watches the clock. Exec picks one form, runs it on the calling thread's match data, JIT
 * stack and match context, and turns failures into ERegex. TRegexCache maps pattern texts to
 * shared compiled patterns and to the last match error noted for each.
 */
#include "common/Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <chrono>

namespace {

// The pattern with a callout at its start, after the settings that only the start of a pattern may hold
// ("(*UTF)", "(*LIMIT_MATCH=10)", "(*CRLF)" ...).
QByteArray WithStartCallout(const QByteArray &Utf8Pattern)
{
    // Skips the leading "(*NAME)" and "(*NAME=digits)" items: "(*UTF)(*LIMIT_MATCH=10)a+" becomes
    // "(*UTF)(*LIMIT_MATCH=10)(?C)a+"; a "(*" that does not close this way, or has no name, ends
    // the scan and the callout goes before it.
    qsizetype at = 0;
    while (Utf8Pattern.mid(at, 2) == "(*") {
        qsizetype i = at + 2;
        while (i < Utf8Pattern.size() &&
               ((Utf8Pattern[i] >= 'A' && Utf8Pattern[i] <= 'Z') || Utf8Pattern[i] == '_' || Utf8Pattern[i] == '='))
            ++i;
        while (i < Utf8Pattern.size() && Utf8Pattern[i] >= '0' && Utf8Pattern[i] <= '9')
            ++i;
        if (i >= Utf8Pattern.size() || Utf8Pattern[i] != ')' || i == at + 2)
            break;
        at = i + 1;
    }
    return Utf8Pattern.left(at) + "(?C)" + Utf8Pattern.mid(at);
}

// What the start callout of a match with a budget looks at.
struct TBudget
{
    std::chrono::steady_clock::time_point Deadline;
    unsigned Calls = 0;
    bool Spent = false;
};

int BudgetCallout(pcre2_callout_block *, void *Data)
{
    auto *budget = static_cast<TBudget *>(Data);
    // a position costs at most the match limit (about a millisecond), so the clock is read every few of them
    if ((++budget->Calls & 7) == 0 && std::chrono::steady_clock::now() >= budget->Deadline) {
        budget->Spent = true;
        return PCRE2_ERROR_CALLOUT;
    }
    return 0;
}

QString ErrorText(int Code)
{
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(Code, buffer, sizeof buffer);
    // A negative result means the code is unknown or its text did not fit the buffer.
    if (n < 0)
        return QStringLiteral("PCRE2 error %1").arg(Code);
    return QString::fromUtf8(reinterpret_cast<const char *>(buffer), n);
}

// One compile context (newline ANY) for every pattern.
pcre2_compile_context *CompileContext();

pcre2_code *Compile(const QByteArray &Utf8Pattern, int &Error, PCRE2_SIZE &Offset)
{
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Utf8Pattern.constData()), PCRE2_SIZE(Utf8Pattern.size()),
                         PCRE2_UTF, &Error, &Offset, CompileContext());
}

pcre2_compile_context *CompileContext()
{
    // Created once on first use (a function-local static, so its initialisation is thread-safe)
    // and kept for the life of the program.
    static pcre2_compile_context *context = [] {
        pcre2_compile_context *c = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(c, PCRE2_NEWLINE_ANY);
        return c;
    }();
    return context;
}

// Scratch space for matching, per thread: one pair of offsets is enough for the whole match; the JIT stack
// grows from 32 KB up to TRegex::JitStackMax as a match needs it.
struct TMatchScratch
{
    TMatchScratch()
        : Data(pcre2_match_data_create(1, nullptr)),
          JitStack(pcre2_jit_stack_create(32 * 1024, TRegex::JitStackMax, nullptr)),
          Context(pcre2_match_context_create(nullptr))
    {
        // Without a JIT stack the context keeps the library's default one; the match and depth
        // limits sit on the same context, so they hold for every match that uses this scratch.
        if (JitStack && Context)
            pcre2_jit_stack_assign(Context, nullptr, JitStack);
        if (Context) {
            pcre2_set_match_limit(Context, TRegex::MatchLimit);
            pcre2_set_depth_limit(Context, TRegex::DepthLimit);
        }
    }
    ~TMatchScratch()
    {
        pcre2_match_context_free(Context);
        pcre2_jit_stack_free(JitStack);
        pcre2_match_data_free(Data);
    }
    TMatchScratch(const TMatchScratch &) = delete;
    TMatchScratch &operator=(const TMatchScratch &) = delete;
    pcre2_match_data *Data;
    pcre2_jit_stack *JitStack;
    pcre2_match_context *Context;
};

TMatchScratch &MatchScratch()
{
    // One scratch per thread, made on its first match, so a TRegex shared between threads never
    // shares match data.
    thread_local TMatchScratch scratch;
    return scratch;
}

} // namespace

TRegex::TRegex(const QString &Pattern) : FPattern(Pattern)
{
    const QByteArray utf8 = Pattern.toUtf8();
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code *code = Compile(utf8, error, offset);
    if (!code) {
        // PCRE2 reports the offset in bytes; decoding the bytes before it gives UTF-16 units: an
        // offset of 3 after "éa" (two bytes and one) gives 2.
        const qsizetype at = QString::fromUtf8(utf8.left(qsizetype(offset))).size();
        throw ERegex(ErrorText(error), at);
    }
    FCode = code;
    // pcre2_jit_compile returns 0 on success; otherwise the pattern runs in the interpreter.
    FJit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
}

const void *TRegex::TimedCode() const
{
    // compiled the first time a match with a budget needs it: the callout costs a little on every match, and
    // most patterns never meet a long line
    std::call_once(FTimedOnce, [this] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // A pattern whose timed form does not compile leaves FTimedCode null, and Exec then
        // matches without a budget.
        if (pcre2_code *code = Compile(WithStartCallout(FPattern.toUtf8()), error, offset)) {
            pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
            FTimedCode = code;
        }
    });
    return FTimedCode;
}

TRegex::~TRegex()
{
    // pcre2_code_free ignores null, so a pattern that was never timed frees only FCode.
    pcre2_code_free(static_cast<pcre2_code *>(FTimedCode));
    pcre2_code_free(static_cast<pcre2_code *>(FCode));
}

int TRegex::Exec(const QByteArray &Utf8Subject, std::size_t *Start, std::size_t *End, bool Valid, int BudgetMs) const
{
    TMatchScratch &scratch = MatchScratch();
    TBudget budget;
    const void *code = BudgetMs > 0 ? TimedCode() : nullptr;
    const bool timed = code != nullptr;
    // No budget, or no timed form: the plain code runs and no callout is set.
    if (!code)
        code = FCode;
    if (timed) {
        budget.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BudgetMs);
        // The callout is set on the thread's shared context and cleared after the match, because
        // its data points at the local budget.
        pcre2_set_callout(scratch.Context, BudgetCallout, &budget);
    }
    pcre2_match_data *data = scratch.Data;
    // Valid skips PCRE2's UTF-8 check for TUtf8Text subjects; matching always starts at offset 0
    // and PCRE2_NOTEMPTY rejects an empty match.
    const uint32_t check = Valid ? PCRE2_NO_UTF_CHECK : 0;
    const auto match = [&](uint32_t Options) {
        return pcre2_match(static_cast<const pcre2_code *>(code), reinterpret_cast<PCRE2_SPTR>(Utf8Subject.constData()),
                           PCRE2_SIZE(Utf8Subject.size()), 0, PCRE2_NOTEMPTY | check | Options, data, scratch.Context);
    };
    int rc = match(0);
    // On a JIT stack overflow the same match runs again in the interpreter, still under the same
    // deadline.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = match(PCRE2_NO_JIT); // the interpreter keeps its backtracking state on the heap
    if (timed)
        pcre2_set_callout(scratch.Context, nullptr, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH)
        return 0;
    if (rc < 0) {
        // The reported length counts UTF-16 characters, not bytes.
        const qsizetype length = QString::fromUtf8(Utf8Subject).size();
        if (budget.Spent)
            throw ERegex(QStringLiteral("gave up after %1 ms on a line of %2 characters").arg(BudgetMs).arg(length),
                         -1);
        throw ERegex(QStringLiteral("%1 on a line of %2 characters").arg(ErrorText(rc)).arg(length), -1);
    }
    // Offsets are written only when both pointers are given; ovector[0] and ovector[1] are the
    // byte bounds of the whole match.
    if (Start && End) {
        const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data);
        *Start = ovector[0];
        *End = ovector[1];
    }
    return 1;
}

bool TRegex::MatchesUtf8(const QByteArray &Utf8Subject, int BudgetMs) const
{
    return Exec(Utf8Subject, nullptr, nullptr, false, BudgetMs) != 0;
}

bool TRegex::Matches(const TUtf8Text &Subject, int BudgetMs) const
{
    return Exec(Subject.Bytes(), nullptr, nullptr, true, BudgetMs) != 0;
}

TRegexMatch TRegex::MatchUtf8(const QByteArray &Utf8Subject, int BudgetMs) const
{
    return MatchBytes(Utf8Subject, false, BudgetMs);
}

TRegexMatch TRegex::Match(const TUtf8Text &Subject) const
{
    return MatchBytes(Subject.Bytes(), true);
}

TRegexMatch TRegex::MatchBytes(const QByteArray &Utf8Subject, bool Valid, int BudgetMs) const
{
    TRegexMatch result;
    std::size_t start = 0;
    std::size_t end = 0;
    if (Exec(Utf8Subject, &start, &end, Valid, BudgetMs) == 0)
        return result;
    result.Matched = true;
    result.Start = qsizetype(start);
    result.Length = qsizetype(end - start);
    // Start and Length stay in bytes; the text decodes just those bytes.
    result.Text = QString::fromUtf8(Utf8Subject.constData() + start, result.Length);
    return result;
}

std::shared_ptr<const TRegex> TRegexCache::Get(const QString &Pattern)
{
    auto it = FEntries.constFind(Pattern);
    if (it == FEntries.constEnd()) {
        // A full cache is emptied at once instead of evicting one entry; callers already holding a
        // shared_ptr keep their TRegex alive.
        if (FEntries.size() >= FCapacity)
            FEntries.clear();
        TEntry entry;
        try {
            entry.Regex = std::make_shared<const TRegex>(Pattern);
        } catch (const ERegex &e) {
            entry.Error = e.Message();
            entry.ErrorOffset = e.ErrorOffset();
        }
        it = FEntries.insert(Pattern, entry);
    }
    if (!it->Regex)
        throw ERegex(it->Error, it->ErrorOffset);
    return it->Regex;
}

void TRegexCache::NoteMatchError(const QString &Pattern, const QString &Message)
{
    if (Message.isEmpty()) {
        FMatchErrors.remove(Pattern);
        return;
    }
    // Replacing the message of a pattern already recorded never clears the map; only a new pattern
    // in a full map does.
    if (FMatchErrors.size() >= FCapacity && !FMatchErrors.contains(Pattern))
        FMatchErrors.clear();
    FMatchErrors.insert(Pattern, Message);
}

TRegexCache &GlobalRegexCache()
{
    static TRegexCache cache;
    return cache;
}
