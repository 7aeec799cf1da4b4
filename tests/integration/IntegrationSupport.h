#pragma once

#include "StoreService.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace integration
{
    /** A folder removed with its contents when the object goes. */
    class TempFolder
    {
    public:
        TempFolder();
        ~TempFolder();

        const juce::File& get() const noexcept  { return folder; }

    private:
        juce::File folder;
        JUCE_DECLARE_NON_COPYABLE (TempFolder)
    };

    /** Publishes a release in a store service's data folder: packages/<slug>/<version>/
        with its release.json. Returns the package file, which the caller writes. */
    juce::File publishRelease (const juce::File& serviceData, const juce::String& slug, const juce::String& version,
                               const juce::String& file, const juce::String& package = "zip");

    /** The local store service in this process on 127.0.0.1, recording the requests it gets. */
    class LocalService
    {
    public:
        /** On a small data folder of its own (a two-product catalogue, no packages). */
        explicit LocalService (storeservice::Options extra = {});

        /** On a data folder the caller has filled and keeps. */
        explicit LocalService (const juce::File& dataFolder, storeservice::Options extra = {});

        ~LocalService();

        storeservice::Server& server()          { return *service; }
        juce::String base() const               { return juce::String (service->baseUrl()); }
        juce::String url (const char* path) const { return base() + path; }

        /** The requests received so far whose path is this one. */
        std::vector<storeservice::RecordedRequest> requestsTo (const std::string& path) const;

        /** How many of the requests received so far have a path that begins with this. */
        int requestsStartingWith (const std::string& prefix) const;

        /** Registers an account through the service's own endpoint; returns its token. */
        juce::String registerAccount (const juce::String& name, const juce::String& email, const juce::String& password);

    private:
        void start (const juce::File& dataFolder, storeservice::Options);

        std::optional<TempFolder> ownData;
        std::unique_ptr<storeservice::Server> service;
    };

    //==============================================================================
    /** A bare TCP server on 127.0.0.1 for answers no real HTTP server gives: it
        reads each request (headers and a Content-Length body), records it
        byte for byte and writes back whatever reply() returns, then closes. */
    class RawServer
    {
    public:
        using Reply = std::function<std::string (const std::string& request)>;

        explicit RawServer (Reply reply);
        ~RawServer();

        int port() const noexcept           { return boundPort; }
        juce::String base() const;
        std::vector<std::string> requests() const;

    private:
        void serve();

        Reply reply;
        int listenFd = -1;
        int boundPort = 0;
        std::atomic<bool> stopping { false };
        mutable std::mutex lock;
        std::vector<std::string> received;
        std::thread thread;

        JUCE_DECLARE_NON_COPYABLE (RawServer)
    };

    /** The request line and header lines of a raw request, without the body. */
    std::vector<std::string> headerLines (const std::string& request);

    /** A self-signed certificate for 127.0.0.1 and its key, made with the openssl program. */
    bool makeSelfSignedCertificate (const juce::File& folder, juce::File& certificate, juce::File& key);
}
