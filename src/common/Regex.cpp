#include "common/Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

QString ErrorText(int Code)
{
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(Code, buffer, sizeof buffer);
    if (n < 0)
        return QStringLiteral("PCRE2 error %1").arg(Code);
    return QString::fromUtf8(reinterpret_cast<const char *>(buffer), n);
}

// One compile context (newline ANY) for every pattern.
pcre2_compile_context *CompileContext()
{
    static pcre2_compile_context *context = [] {
        pcre2_compile_context *c = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(c, PCRE2_NEWLINE_ANY);
        return c;
    }();
    return context;
}

// Scratch space for one match, per thread; one pair is enough for the whole match.
struct TMatchData
{
    TMatchData() : Data(pcre2_match_data_create(1, nullptr)) {}
    ~TMatchData() { pcre2_match_data_free(Data); }
    TMatchData(const TMatchData &) = delete;
    TMatchData &operator=(const TMatchData &) = delete;
    pcre2_match_data *Data;
};

pcre2_match_data *MatchData()
{
    thread_local TMatchData data;
    return data.Data;
}

} // namespace

TRegex::TRegex(const QString &Pattern) : FPattern(Pattern)
{
    const QByteArray utf8 = Pattern.toUtf8();
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()), PCRE2_SIZE(utf8.size()), PCRE2_UTF,
                                     &error, &offset, CompileContext());
    if (!code) {
        const qsizetype at = QString::fromUtf8(utf8.left(qsizetype(offset))).size();
        throw ERegex(ErrorText(error), at);
    }
    FCode = code;
    FJit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
}

TRegex::~TRegex()
{
    pcre2_code_free(static_cast<pcre2_code *>(FCode));
}

int TRegex::Exec(const QByteArray &Utf8Subject, std::size_t *Start, std::size_t *End) const
{
    pcre2_match_data *data = MatchData();
    const int rc =
        pcre2_match(static_cast<const pcre2_code *>(FCode), reinterpret_cast<PCRE2_SPTR>(Utf8Subject.constData()),
                    PCRE2_SIZE(Utf8Subject.size()), 0, PCRE2_NOTEMPTY, data, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH)
        return 0;
    if (rc < 0)
        throw ERegex(ErrorText(rc), -1);
    if (Start && End) {
        const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data);
        *Start = ovector[0];
        *End = ovector[1];
    }
    return 1;
}

bool TRegex::MatchesUtf8(const QByteArray &Utf8Subject) const
{
    return Exec(Utf8Subject, nullptr, nullptr) != 0;
}

TRegexMatch TRegex::MatchUtf8(const QByteArray &Utf8Subject) const
{
    TRegexMatch result;
    std::size_t start = 0;
    std::size_t end = 0;
    if (Exec(Utf8Subject, &start, &end) == 0)
        return result;
    result.Matched = true;
    result.Start = qsizetype(start);
    result.Length = qsizetype(end - start);
    result.Text = QString::fromUtf8(Utf8Subject.constData() + start, result.Length);
    return result;
}

std::shared_ptr<const TRegex> TRegexCache::Get(const QString &Pattern)
{
    auto it = FEntries.constFind(Pattern);
    if (it == FEntries.constEnd()) {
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

TRegexCache &GlobalRegexCache()
{
    static TRegexCache cache;
    return cache;
}
