// The Win32 backend's private file: its access list grants this user, and no one else.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/secret.h"
#include "text/utf16.h"
#include "../../support/test_files.h"

namespace {

TEST(SecretWin32, APrivateFileGrantsThisUserAlone) {
  testsupport::ScratchDir dir;
  const std::string path = dir / "api.token";
  std::string error;
  ASSERT_TRUE(platform::WritePrivateFile(path, "token\n", error)) << error;

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(text::WideFromUtf8(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string user(size, '\0');
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), size, &size));
  ::CloseHandle(token);
  const PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  // The list written grants this user alone. Wine keeps no list of its own but makes one
  // from the file's Unix mode (0600: the system itself and the user), so the system's
  // own account is let pass; no one else may be granted anything.
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID system = nullptr;
  ASSERT_TRUE(::AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system));
  bool user_granted = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const PSID who = &allowed->SidStart;
    const bool mine = ::EqualSid(who, me) != 0;
    user_granted = user_granted || mine;
    wchar_t* text = nullptr;
    ::ConvertSidToStringSidW(who, &text);
    EXPECT_TRUE(mine || ::EqualSid(who, system)) << "granted to " << text::Utf8FromWide(text);
    ::LocalFree(text);
  }
  EXPECT_TRUE(user_granted);
  ::FreeSid(system);
  ::LocalFree(sd);
}

}  // namespace
