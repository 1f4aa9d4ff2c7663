#include "termmemory/HotwordImportError.h"

namespace quillon {

std::string_view description(HotwordImportError error) {
    switch (error) {
        case HotwordImportError::unreadable: return "";
        case HotwordImportError::notRegularFile:
            return "所选的不是普通文件（可能是设备、管道或文件夹），无法导入。请选择 .xlsx、.csv 或 .txt 文件。";
        case HotwordImportError::tooLarge:
            return "文件太大，无法导入：文本文件和表格的工作表都不能超过 8 MB。请拆成几个小文件再导入。";
        case HotwordImportError::tooComplex:
            return "表格结构异常（某个元素的属性过多或标签过长），无法导入。请在表格软件中另存为新的 .xlsx "
                   "或 .csv 文件后再导入。";
    }
    return "";
}

}  // namespace quillon
