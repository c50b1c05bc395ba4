#include "package/extraction.h"
#include "sim_test.h"

namespace {

const std::wstring TempMsi = L"C:\\Users\\admin\\AppData\\Local\\Temp\\setup.msi";

class ExtractionTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        package_.clear();
        for (int i = 0; i < 300000; ++i)
            package_.push_back(static_cast<char>((i * 7919) >> 3));
        sim::RemoveModuleResource(RT_RCDATA, 116, 0x0409);
        sim::AddModuleResource(RT_RCDATA, 116, 0x0409, package_);
    }
    std::string package_;
};

TEST_F(ExtractionTest, WritesTheResourceByteForByte)
{
    std::wstring path;
    EXPECT_EQ(ExtractPackage(path), ResultSuccess);
    EXPECT_EQ(path, TempMsi);
    EXPECT_EQ(sim::FileBytes(TempMsi), package_);
    ExpectNothingLeftOpen();
}

TEST_F(ExtractionTest, ReplacesALongerStaleFileCompletely)
{
    sim::PutFile(TempMsi, std::string(900000, 'z'));
    std::wstring path;
    EXPECT_EQ(ExtractPackage(path), ResultSuccess);
    EXPECT_EQ(sim::FileBytes(TempMsi), package_);
}

TEST_F(ExtractionTest, FileHeldByAnotherProgramStaysAndGives1001)
{
    sim::PutFile(TempMsi, "old package");
    sim::HoldFile(TempMsi, FILE_SHARE_READ);
    std::wstring path;
    EXPECT_EQ(WritePackageFile(L"setup.msi", path), static_cast<int>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(path, TempMsi);
    EXPECT_EQ(ExtractPackage(path), ResultInternalError);
    EXPECT_EQ(sim::FileBytes(TempMsi), "old package");
    ExpectNothingLeftOpen();
}

TEST_F(ExtractionTest, FailedWriteReportsTheSystemError)
{
    sim::FailCall("WriteFile", ERROR_HANDLE_DISK_FULL);
    std::wstring path;
    EXPECT_EQ(WritePackageFile(L"setup.msi", path), static_cast<int>(ERROR_HANDLE_DISK_FULL));
    ExpectNothingLeftOpen();
}

TEST_F(ExtractionTest, NoTemporaryFolderLeavesThePathUntouched)
{
    sim::SetTempPath(L"");
    std::wstring path = L"untouched";
    EXPECT_EQ(WritePackageFile(L"setup.msi", path), -1);
    EXPECT_EQ(path, L"untouched");
    EXPECT_EQ(ExtractPackage(path), ResultInternalError);
}

TEST_F(ExtractionTest, MissingPackageResourceKeepsAnEarlierFile)
{
    sim::RemoveModuleResource(RT_RCDATA, 116, 0x0409);
    sim::PutFile(TempMsi, "earlier package");
    std::wstring path;
    EXPECT_EQ(ExtractPackage(path), ResultInternalError);
    EXPECT_EQ(sim::FileBytes(TempMsi), "earlier package");
}

}  // namespace
