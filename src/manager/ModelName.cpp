#include "manager/ModelName.h"

namespace lumacord::manager {

CString NormaliseModelString(LPCSTR model) {
  CString name(model);
  if (name.Find("BRISKEL") >= 0) name.Replace("BRISKEL ", "BRISKEL");
  if (name.Find("VARKO ") >= 0) name.Replace("VARKO ", "");
  if (!name.IsEmpty() && name.GetAt(0) == 'W') {
    name.Remove(' ');
  } else {
    const int blank = name.Find(' ');
    if (blank >= 0) name = name.Left(blank);
  }
  return name;
}

}  // namespace lumacord::manager
