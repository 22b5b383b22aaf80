// A test suite's status server (tools/cloudsim/status_server.py) on
// loopback, and object-store operations signed for it with fixture
// credentials.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/cloud_test_support.h"
#include "vqSDK/VlrNetSDK/cloud/corvul_cs_server.h"

namespace cloud_test {

// Runs one server process for the whole suite and performs signed operations against it. The
// process and its state folder are shared by the suite's tests, while local_ is new for each test.
// The port is read from port.txt in that folder, so Endpoint() is usable only after SetUp has
// found the server ready. Run() sets the endpoint first, then signs, then sends, and a failed
// signature means that nothing is sent.
class StatusServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new TempFolder;
        const std::string command =
            "/usr/bin/python3 " + Quote(SourcePath("tools/cloudsim/status_server.py")) + " " + Quote(folder_->Folder());
        peer_ = new PeerProcess(command, folder_->File("port.txt"), 30);
    }
    static void TearDownTestSuite()
    {
        // The process goes before the folder, because the server writes its files there.
        delete peer_;
        delete folder_;
        peer_ = nullptr;
        folder_ = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(peer_->Ready()) << "the status server did not start"; }

    static std::string Endpoint() { return "http://127.0.0.1:" + ReadFile(folder_->File("port.txt")); }
    // A file the server writes in its state folder.
    static std::string ServerFile(const std::string& name) { return folder_->File(name); }

    // Only the code and the two paths vary; the object name and credentials are fixed.
    static qn_cloud::CloudOperation Operation(int32_t code, const std::string& path, const std::string& localPath = {})
    {
        qn_cloud::CloudOperation operation;
        operation.code = code;
        operation.objectPath = path;
        operation.objectName = "object.264";
        operation.localPath = localPath;
        operation.accessKeyId = "ASIAFIXTURE";
        operation.secretKey = "fixture-secret";
        operation.sessionToken = "fixture-token";
        return operation;
    }

    // Signs and performs one operation; 1000 when the sign step fails.
    static int Run(qn_cloud::corvul_cs_server& client, const qn_cloud::CloudOperation& operation,
                   uint8_t* buffer = nullptr, std::size_t length = 0, bool toFile = true)
    {
        client.SetEndpoint(Endpoint(), "cn-north-1", "s3");
        if (client.GET_CLOND_STORAGE_SIGN(&operation) != 0) return 1000;
        return client.CORVUL_AWS_UDSever(&operation, buffer, length, toFile);
    }

    // Uses a new client for each call, so nothing carries over between operations. Tests that need
    // one client across calls use the overload above.
    static int Run(const qn_cloud::CloudOperation& operation)
    {
        qn_cloud::corvul_cs_server client;
        return Run(client, operation);
    }

    TempFolder local_;

private:
    static inline TempFolder* folder_ = nullptr;
    static inline PeerProcess* peer_ = nullptr;
};

} // namespace cloud_test
