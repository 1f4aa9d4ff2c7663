/*
 * Maps each kind of refused hotword import to a fixed Chinese message giving the cause and, in the
 * same text, what the user can do next.
 */
#include "termmemory/HotwordImportError.h"

namespace quillon {

// The views point at string literals, so they stay valid for the whole run and nobody frees them.
std::string_view description(HotwordImportError error) {
    // With no default case, compilers that check enum switches can warn when a new kind has no
    // message.
    switch (error) {
        case HotwordImportError::unreadable:
            return "无法读取所选文件：它可能已被移动或删除，或者没有读取权限。请确认文件还在，然后重新选择。";
        case HotwordImportError::damaged:
            return "文件已损坏（例如没有下载完整），或者不是 .xlsx 表格，无法导入。请用表格软件打开它，另存为 .xlsx "
                   "后再导入；也可以把 A 列另存为 UTF-8 编码的 .csv 文件再导入。";
        case HotwordImportError::notRegularFile:
            return "所选的不是普通文件（可能是设备、管道或文件夹），无法导入。请选择 .xlsx、.csv 或 .txt 文件。";
        // The 8 MB is typed into the text, not derived from kMaxTextFileBytes (8 * 1024 * 1024),
        // so change both together.
        case HotwordImportError::tooLarge:
            return "文件太大，无法导入：文本文件和表格的工作表都不能超过 8 MB。请拆成几个小文件再导入。";
        case HotwordImportError::workbookTooLarge:
            return "表格文件太大（超过 64 MB），无法导入。请把 A 列的热词复制到一个新建的表格，另存为 .xlsx "
                   "后再导入；也可以把 A 列另存为 UTF-8 编码的 .csv 文件再导入。";
        case HotwordImportError::workbookTooManyParts:
            return "表格文件内部的组成部分过多（超过 1 万个，或者它们的目录超过 1 MB），不像是表格软件保存的热词表，"
                   "无法导入。请把 A 列的热词复制到一个新建的表格，另存为 .xlsx 后再导入；也可以把 A 列另存为 "
                   "UTF-8 编码的 .csv 文件再导入。";
        case HotwordImportError::tooComplex:
            return "表格结构异常（某个元素的属性过多或标签过长），无法导入。请在表格软件中另存为新的 .xlsx "
                   "或 .csv 文件后再导入。";
        case HotwordImportError::tooManyNames:
            return "表格结构异常（使用的不同标签或属性名称超过 1 万个，表格软件保存的文件只用几十个），无法导入。"
                   "请在表格软件中另存为新的 .xlsx 或 .csv 文件后再导入。";
        // Names the encodings decodeTextFile and xmlPartAsUtf8 accept; keep the list in step with
        // them.
        case HotwordImportError::unsupportedEncoding:
            return "文件的文字编码不受支持，无法导入：文本文件只能是 UTF-8、带字节顺序标记的 UTF-16、GB18030 或 "
                   "ISO-8859-1 编码，表格（.xlsx）只能是 UTF-8 或 UTF-16 编码（表格软件保存的都是）。请另存为 UTF-8 "
                   "编码的 .csv 或新的 .xlsx 文件后再导入。";
        // The text carries no line number; that travels separately in
        // HotwordImportFailure::damagedUtf8Line.
        case HotwordImportError::damagedUtf8:
            return "文件中有文字无法按 UTF-8 编码读取，无法导入。如果文件是用 GBK 等其他编码保存的，请在文本编辑器中"
                   "另存为 UTF-8 编码后再导入；否则请改正这些文字后再导入。";
    }
    // Reached only by a value that is none of the enumerators, such as a cast integer.
    return "";
}

}  // namespace quillon
