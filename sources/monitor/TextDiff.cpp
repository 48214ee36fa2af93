/*
 * Produces a line diff in three steps. It splits both texts into lines and trims the lines they
 * share at the start and the end. An LCS table over the middle parts then decides which of those
 * lines are kept. When either middle part exceeds MaxDiffLines, the table is skipped, and the
 * middle is emitted as all removed followed by all added. UnifiedDiffText renders the result.
 */
#include "monitor/TextDiff.h"

#include <vector>

namespace {

QStringList LinesOf(const QString &Text)
{
    // An empty text gives no lines, not one empty line. A text ending in '\n' gives a final empty
    // line, because split keeps it.
    if (Text.isEmpty())
        return {};
    QStringList Lines = Text.split(QLatin1Char('\n'));
    for (QString &Line : Lines) {
        // This lets CRLF and LF texts compare equal line for line.
        if (Line.endsWith(QLatin1Char('\r')))
            Line.chop(1);
    }
    return Lines;
}

} // namespace

QList<TDiffLine> DiffLines(const QString &Before, const QString &After)
{
    const QStringList A = LinesOf(Before);
    const QStringList B = LinesOf(After);
    // What both begin and end with needs no table.
    qsizetype Head = 0;
    while (Head < A.size() && Head < B.size() && A[Head] == B[Head])
        ++Head;
    qsizetype Tail = 0;
    // The tail is bounded by what the head left, so the two never overlap. For example, A=[x] and
    // B=[x,x] give Head 1 and Tail 0, which leaves a single Added line.
    while (Tail < A.size() - Head && Tail < B.size() - Head &&
           A[A.size() - 1 - Tail] == B[B.size() - 1 - Tail])
        ++Tail;
    const qsizetype N = A.size() - Head - Tail;
    const qsizetype M = B.size() - Head - Tail;

    QList<TDiffLine> Result;
    for (qsizetype I = 0; I < Head; ++I)
        Result.append({TDiffLine::Same, A[I]});
    if (N > MaxDiffLines || M > MaxDiffLines) {
        for (qsizetype I = 0; I < N; ++I)
            Result.append({TDiffLine::Removed, A[Head + I]});
        for (qsizetype J = 0; J < M; ++J)
            Result.append({TDiffLine::Added, B[Head + J]});
    } else {
        // Longest common subsequence of the middle parts, from the end, then walked from the start.
        std::vector<std::vector<quint16>> Common(size_t(N + 1), std::vector<quint16>(size_t(M + 1), 0));
        for (qsizetype I = N - 1; I >= 0; --I)
            for (qsizetype J = M - 1; J >= 0; --J)
                Common[size_t(I)][size_t(J)] =
                    A[Head + I] == B[Head + J]
                        ? quint16(Common[size_t(I + 1)][size_t(J + 1)] + 1)
                        : qMax(Common[size_t(I + 1)][size_t(J)], Common[size_t(I)][size_t(J + 1)]);
        qsizetype I = 0;
        qsizetype J = 0;
        // For example, "a\nb\nc" against "a\nx\nc" gives Head 1, Tail 1 and N=M=1. b differs from
        // x and 0>=0, so the output is Removed b, then Added x, between Same a and Same c.
        while (I < N && J < M) {
            if (A[Head + I] == B[Head + J]) {
                Result.append({TDiffLine::Same, A[Head + I]});
                ++I;
                ++J;
            } else if (Common[size_t(I + 1)][size_t(J)] >= Common[size_t(I)][size_t(J + 1)]) {
                // On a tie the removed line goes first: it comes before the line that replaces it.
                Result.append({TDiffLine::Removed, A[Head + I]});
                ++I;
            } else {
                Result.append({TDiffLine::Added, B[Head + J]});
                ++J;
            }
        }
        // Whatever one side has left after the other runs out is all removed or all added.
        for (; I < N; ++I)
            Result.append({TDiffLine::Removed, A[Head + I]});
        for (; J < M; ++J)
            Result.append({TDiffLine::Added, B[Head + J]});
    }
    for (qsizetype I = A.size() - Tail; I < A.size(); ++I)
        Result.append({TDiffLine::Same, A[I]});
    return Result;
}

QString UnifiedDiffText(const QList<TDiffLine> &Lines)
{
    QString Text;
    // Every line, the last included, ends with '\n'. An empty list gives an empty string.
    for (const TDiffLine &Line : Lines) {
        Text += Line.Kind == TDiffLine::Same      ? QStringLiteral("  ")
                : Line.Kind == TDiffLine::Removed ? QStringLiteral("- ")
                                                  : QStringLiteral("+ ");
        Text += Line.Text + QLatin1Char('\n');
    }
    return Text;
}
