// The system's weak-reference interfaces (identifiers 00000037 and 00000038), which the MinGW
// headers do not declare.
#pragma once

#include <windows.h>
#include <inspectable.h>

namespace vorn::shell {

struct IWeakReference : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Resolve(REFIID riid, IInspectable** object) = 0;
};
struct IWeakReferenceSource : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** reference) = 0;
};

}  // namespace vorn::shell

__CRT_UUID_DECL(vorn::shell::IWeakReference, 0x00000037, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
__CRT_UUID_DECL(vorn::shell::IWeakReferenceSource, 0x00000038, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                0x46)
