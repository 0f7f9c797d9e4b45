// What the local-storage files share: the fixed texts shown to the user
// and the small rules about entries.
#pragma once

#include "environment/core/environment.h"

namespace SSystem {

inline constexpr char16_t kTextChecking[] = u"ファイルをチェックしています…";
inline constexpr char16_t kTextDownloading[] = u"ファイルをダウンロードしています…";
inline constexpr char16_t kTextDownloadingOf[] = u"ファイルをダウンロードしています… [";
inline constexpr char16_t kTextCopyingOf[] = u"ファイルをコピーしています… [";
inline constexpr char16_t kTextNoFileInformation[] =
    u"ファイル情報をインターネットから取得出来ませんでした";
inline constexpr char16_t kTextCannotCreateTarget[] = u"書き出し先ファイルを作成出来ませんでした";
inline constexpr char16_t kTextDownloadFailed[] = u"ファイルのダウンロードが失敗しました";
inline constexpr char16_t kTextCopyFailed[] = u"ファイルのコピーが失敗しました";
inline constexpr char16_t kTextWriteFailed[] = u"ファイルの書き込みに失敗しました";
inline constexpr char16_t kTextConfirmDownload[] =
    u"%(0) 個のファイルをローカルストレージにダウンロードする必要があります (%(1)MB)";
inline constexpr char16_t kTextConfirmDownloadAndCopy[] =
    u"%(0) 個のファイルをローカルストレージにダウンロード及びコピーする必要があります (%(1)MB)";
inline constexpr char16_t kTextConfirmCopy[] =
    u"%(0) 個のファイルをローカルストレージにコピーする必要があります (%(1)MB)";

// A source fetched over HTTP ("http://" or "https://", ASCII case ignored).
bool IsDownloadSource(const SString& source);
// What the progress window shows for an entry: its display name, else the
// file name of its target.
SString EntryName(const SEnvironment::ArchiveEntry& entry);

}  // namespace SSystem
