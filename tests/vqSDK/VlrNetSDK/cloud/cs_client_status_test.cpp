// The client's result codes against a loopback HTTP server that answers with
// chosen statuses, bodies, non-HTTP bytes or silence.
#include "vqSDK/VlrNetSDK/cloud/corvul_cs_server.h"

#include <gtest/gtest.h>

#include "status_server_suite.h"
#include "support/cloud_test_support.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"

namespace {

using qn_cloud::CloudOperation;
using qn_cloud::corvul_cs_server;

// Adds nothing to the suite; it gives these tests a name of their own to be listed and filtered
// by.
class StatusServerTest : public cloud_test::StatusServerSuite {};

// Success depends on the operation: downloads, uploads and tagging want 200, a delete wants 204.
// Another status comes back negated, so a download answered with 204 gives -204 and a delete
// answered with 200 gives -200. The status 601 is not passed on in this way but gives -2.
TEST_F(StatusServerTest, MapsStatusesToResultCodes)
{
    const std::string target = local_.File("target.264");
    const struct {
        int32_t code;
        const char* path;
        int result;
    } table[] = {
        {qn_cloud::kCloudDownloadFile, "status/200", 0},
        {qn_cloud::kCloudDownloadFile, "status/400", -400},
        {qn_cloud::kCloudDownloadFile, "status/403", -403},
        {qn_cloud::kCloudDownloadFile, "status/404", -404},
        {qn_cloud::kCloudDownloadFile, "status/500", -500},
        {qn_cloud::kCloudDownloadFile, "status/204", -204},
        {qn_cloud::kCloudDownloadFile, "status/601", -2},
        {qn_cloud::kCloudDeleteObject, "status/204", 0},
        {qn_cloud::kCloudDeleteObject, "status/200", -200},
        {qn_cloud::kCloudGetObjectTagging, "status/200", 0},
        {qn_cloud::kCloudGetObjectTagging, "status/404", -404},
        {qn_cloud::kCloudUploadFile, "status/200", 0},
        {qn_cloud::kCloudUploadFile, "status/403", -403},
    };
    cloud_test::WriteFile(local_.File("upload.264"), "payload");
    for (const auto& row : table) {
        SCOPED_TRACE(std::to_string(row.code) + " " + row.path);
        // An upload needs a local file that exists, so it gets the one written above; the
        // downloads write to the shared target.
        const std::string local = row.code == qn_cloud::kCloudUploadFile ? local_.File("upload.264") : target;
        EXPECT_EQ(Run(Operation(row.code, row.path, local)), row.result);
    }
}

TEST_F(StatusServerTest, NoHttpReplyIsNeverSuccess)
{
    const int garbage = Run(Operation(qn_cloud::kCloudDownloadFile, "garbage", local_.File("g")));
    // Only the sign is checked, because which libcurl error such bytes cause is of no interest
    // here.
    EXPECT_LT(garbage, 0);
    EXPECT_FALSE(cloud_test::fs::exists(local_.File("g")));

    // Nothing listens on port 1 of loopback: libcurl's connect failure (7).
    corvul_cs_server client;
    client.SetEndpoint("http://127.0.0.1:1", "cn-north-1", "s3");
    const CloudOperation operation = Operation(qn_cloud::kCloudDeleteObject, "status/204");
    ASSERT_EQ(client.GET_CLOND_STORAGE_SIGN(&operation), 0);
    // A libcurl failure is returned as -(code + 2), which keeps it clear of -1 and, being small,
    // of the negated statuses: 7 gives -9.
    EXPECT_EQ(client.CORVUL_AWS_UDSever(&operation, nullptr, 0, true), -9);
}

// libcurl's time-out error is 28, and -(28 + 2) is -30. One second is shorter than the quiet
// limit, so the transfer's own time-out ends it and not the stall check, which has a different
// code.
TEST_F(StatusServerTest, ATransferThatTimesOutGivesMinus30)
{
    corvul_cs_server client;
    client.SetTimeout(1);
    EXPECT_EQ(Run(client, Operation(qn_cloud::kCloudDownloadFile, "silent", local_.File("s"))), -30);
}

TEST_F(StatusServerTest, FailedDownloadKeepsTheOlderFileAndLeavesNoPartialFile)
{
    const std::string target = local_.File("corvul_day_20240715.index");
    cloud_test::WriteFile(target, "older copy");
    for (const char* path : {"status/404", "status/500", "garbage"}) {
        EXPECT_NE(Run(Operation(qn_cloud::kCloudDownloadFile, path, target)), 0) << path;
        EXPECT_EQ(cloud_test::ReadFile(target), "older copy") << path;
    }
    // Counting the files in the folder finds a leftover partial download whatever its name is.
    std::size_t files = 0;
    for (const auto& entry : cloud_test::fs::directory_iterator(local_.Folder())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

// The keys are set once and serve all three runs. The second key has characters that XML reserves,
// so it must be escaped in the body. A multi-delete can be answered with success although single
// keys failed, so the client has to read the reply: that case gives -2, while a refused request
// gives its negated status.
TEST_F(StatusServerTest, MultiDeleteSendsTheXmlWithItsMd5AndReadsPerKeyErrors)
{
    corvul_cs_server client;
    ASSERT_TRUE(client.SetDeleteKeys({"1001/a.264", "1001/b & <c>.264"}));
    CloudOperation operation = Operation(qn_cloud::kCloudDeleteObjects, "md5check");
    EXPECT_EQ(Run(client, operation), 0);
    operation.objectPath = "multierror";
    EXPECT_EQ(Run(client, operation), -2);
    operation.objectPath = "status/403";
    EXPECT_EQ(Run(client, operation), -403);
}

// With false as the last argument the data goes to or comes from the caller's buffer instead of a
// local file. A reply of exactly 64 bytes fits; its last byte is checked to show that the buffer
// was filled to the end.
TEST_F(StatusServerTest, InMemoryTransfersRespectTheBuffer)
{
    uint8_t buffer[64];
    corvul_cs_server client;
    EXPECT_EQ(Run(client, Operation(qn_cloud::kCloudDownloadFile, "body/64"), buffer, sizeof buffer, false), 0);
    EXPECT_EQ(client.ReceivedLength(), 64u);
    EXPECT_EQ(buffer[63], 'b');
    // One byte more than the buffer holds: libcurl's write error (23).
    EXPECT_EQ(Run(client, Operation(qn_cloud::kCloudDownloadFile, "body/65"), buffer, sizeof buffer, false), -25);
    // Sends the buffer that the downloads above have filled. The next call gives a length of 10
    // without a buffer, which is refused with -1.
    EXPECT_EQ(Run(client, Operation(qn_cloud::kCloudUploadFile, "status/200"), buffer, sizeof buffer, false), 0);
    EXPECT_EQ(Run(client, Operation(qn_cloud::kCloudUploadFile, "status/200"), nullptr, 10, false), -1);
}

// A reply that never ends fails at its limit with libcurl's write error,
// where reading on would fill the memory until the time-out (-30).
TEST_F(StatusServerTest, RepliesReadIntoMemoryEndAtTheirLimit)
{
    corvul_cs_server client;
    // Without keys the sign step of a multi-delete fails, and the endless reply would not be
    // reached.
    ASSERT_TRUE(client.SetDeleteKeys({"1001/a.264"}));
    EXPECT_EQ(Run(client, Operation(qn_cloud::kCloudDeleteObjects, "endless")), -25);
    // The tagging reply is also collected in memory, so it needs a limit as well: libcurl's 23
    // gives -(23 + 2) = -25.
    EXPECT_EQ(Run(Operation(qn_cloud::kCloudGetObjectTagging, "endless")), -25);
}

// The rows put the dot segments in the name, in the object path, or across the join of the two.
// For example "silent" and "../status/200" join to silent/../status/200, which collapses to
// status/200. A check of the name alone would miss "silent/.." with "status/200".
TEST_F(StatusServerTest, NamesWithDotSegmentsNeverLeaveTheirPath)
{
    // With its dot segments removed on the way each of these would reach
    // /status/200 and succeed; the object path itself goes nowhere.
    const struct {
        const char* path;
        const char* name;
    } dotted[] = {{"silent", "../status/200"}, {"silent/x", "../../status/200"}, {"silent/..", "status/200"},
                  {"silent/../status", "200"}, {"silent", "./../status/200"}};
    for (const auto& row : dotted) {
        SCOPED_TRACE(std::string(row.path) + " + " + row.name);
        for (int32_t code : {qn_cloud::kCloudDownloadFile, qn_cloud::kCloudDeleteObject,
                             qn_cloud::kCloudGetObjectTagging}) {
            CloudOperation operation = Operation(code, row.path, local_.File("d"));
            operation.objectName = row.name;
            // Transfers in these tests end with 0 or a negative code, so the positive 1000 cannot
            // be mistaken for the outcome of one.
            EXPECT_EQ(Run(operation), 1000) << "code " << code;
        }
    }
    // Dots that are part of a name stay as they are.
    CloudOperation named = Operation(qn_cloud::kCloudDownloadFile, "status/200", local_.File("d"));
    // Only a whole segment of one or two dots has a special meaning in a path; "..a", ".b" and
    // "c...264" are ordinary names and must not be refused.
    named.objectName = "..a/.b/c...264";
    EXPECT_EQ(Run(named), 0);
    const std::string endpoint = Endpoint();
    EXPECT_NE(QN_NET_Clond_Storage_Download_Aws(7, endpoint.c_str(), "cn-north-1", "s3", local_.File("e").c_str(),
                                                "silent", "../status/200", "ASIAFIXTURE", "fixture-secret",
                                                "fixture-token", 0, 10),
              0);
}

// The flat call has coarser codes than the client: 400 becomes -2, 403 and 404 share -3, and the
// remaining failures here, a 500 or a reply that is not HTTP, give -1.
TEST_F(StatusServerTest, DownloadCallMapsStatusesToItsCodes)
{
    const struct {
        const char* path;
        int result;
    } table[] = {{"status/200", 0}, {"status/400", -2}, {"status/403", -3}, {"status/404", -3},
                 {"status/500", -1}, {"garbage", -1}};
    const std::string endpoint = Endpoint();
    for (const auto& row : table) {
        EXPECT_EQ(QN_NET_Clond_Storage_Download_Aws(7, endpoint.c_str(), "cn-north-1", "s3",
                                                    local_.File("d").c_str(), row.path, "object.264", "ASIAFIXTURE",
                                                    "fixture-secret", "fixture-token", 0, 10),
                  row.result)
            << row.path;
    }
}

// Runs without a server, since each dispatch is refused before any transfer. The sign step checks
// its inputs and prepares one operation code, and the dispatch relies on that preparation.
TEST(CloudClientSignStep, RefusesMissingInputsAndUnsignedDispatch)
{
    CloudOperation complete;
    complete.code = qn_cloud::kCloudDownloadFile;
    complete.objectPath = "bucket/1001";
    complete.objectName = "a.264";
    complete.localPath = "/nonexistent/a.264";
    complete.accessKeyId = "ASIA";
    complete.secretKey = "secret";
    complete.sessionToken = "token";

    corvul_cs_server client;
    EXPECT_EQ(client.GET_CLOND_STORAGE_SIGN(nullptr), -1);
    // No endpoint has been given: the default host is empty.
    EXPECT_EQ(client.GET_CLOND_STORAGE_SIGN(&complete), -1);
    client.SetEndpoint("https://store.example", "cn-north-1", "s3");
    EXPECT_EQ(client.GET_CLOND_STORAGE_SIGN(&complete), 0);

    // Takes a pointer to a member, so that one field of a fresh copy can be blanked while the rest
    // stays valid. A refusal is then due to that field alone. The local path is not among the
    // fields tried.
    const auto without = [&](std::string CloudOperation::*field) {
        CloudOperation operation = complete;
        operation.*field = "";
        return client.GET_CLOND_STORAGE_SIGN(&operation);
    };
    for (auto field : {&CloudOperation::objectPath, &CloudOperation::objectName, &CloudOperation::accessKeyId,
                       &CloudOperation::secretKey, &CloudOperation::sessionToken})
        EXPECT_EQ(without(field), -1);

    CloudOperation unknown = complete;
    unknown.code = 12345;
    EXPECT_EQ(client.GET_CLOND_STORAGE_SIGN(&unknown), -1);
    // A dispatch needs a successful sign step for the same code.
    EXPECT_EQ(client.CORVUL_AWS_UDSever(&complete, nullptr, 0, true), -1);
    // Signed afresh for a download, so the refusal of the delete below comes from the differing
    // code and not from a missing signature.
    ASSERT_EQ(client.GET_CLOND_STORAGE_SIGN(&complete), 0);
    CloudOperation other = complete;
    other.code = qn_cloud::kCloudDeleteObject;
    EXPECT_EQ(client.CORVUL_AWS_UDSever(&other, nullptr, 0, true), -1);

    CloudOperation deleteMany = complete;
    deleteMany.code = qn_cloud::kCloudDeleteObjects;
    // The same fields have just signed well as a download, which leaves the missing keys as the
    // reason.
    EXPECT_EQ(client.GET_CLOND_STORAGE_SIGN(&deleteMany), -1) << "no keys were set";

    // An endpoint must be a web scheme and a bare host. The rows break this with another scheme, a
    // path, a user part, nothing at all and a blank. SetEndpoint reports nothing here; the sign
    // step is where the refusal shows.
    for (const char* host : {"ftp://store.example", "https://store.example/path", "https://user@store", "", "a b"}) {
        client.SetEndpoint(host, "cn-north-1", "s3");
        EXPECT_EQ(client.GET_CLOND_STORAGE_SIGN(&complete), -1) << host;
    }
}

} // namespace
