// What the viewer answers, apart from HTTP: the page's files, the list of
// records and, per record, its header, its signal data reduced for a width
// in pixels, its annotations in a range, and whether it is a stress-test
// output of another record. Every answer is JSON, or a file of the page.
#ifndef TAVO_CLI_VIEW_SERVICE_H
#define TAVO_CLI_VIEW_SERVICE_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalog.h"
#include "reduce.h"

namespace tavo::cli::view {

using Params = std::multimap<std::string, std::string>;

struct Reply {
    int status = 200;
    std::string type = "application/json";
    std::string body;
};

class Service {
public:
    explicit Service(const std::string& directory);

    // target: the request target as it came (percent-encoded, with its
    // query); path and params: the same decoded. A target whose path holds
    // an encoded '/' or '\', or a NUL, is refused with 404 before anything
    // else: record ids are plain paths. Safe to call from several threads:
    // calls are served one at a time, as the library asks of its host.
    Reply get(const std::string& target, const std::string& path, const Params& params);

    const Catalog& catalog() const { return catalog_; }

    static constexpr int kMaxWidth = 8192;
    static constexpr std::size_t kMaxAnnotations = 5000;  // in one reply
    // What the caches keep of all records together, at most: the least
    // recently used records are dropped first.
    static constexpr std::size_t kSummaryBytes = std::size_t{128} << 20;
    static constexpr std::size_t kAnnotationBytes = std::size_t{64} << 20;

private:
    struct Stamp {
        std::uintmax_t size[3] = {};
        std::filesystem::file_time_type time[3] = {};
        bool operator==(const Stamp& other) const;
    };
    static Stamp stampOf(const RecordFiles& files);

    // An annotation as kept: 24 bytes, its text (most have none) apart.
    struct Annotation {
        int64_t frame;
        int32_t number;
        int16_t code, subtype, channel;
        uint32_t aux;  // in Annotations::texts; 0 for none
    };
    struct Annotations {
        Stamp stamp;
        std::vector<Annotation> items;  // by time
        std::vector<std::string> texts{std::string()};
        uint64_t lastUse = 0;
        std::size_t bytes() const;
    };
    struct CachedSummary {
        Stamp stamp;
        std::unique_ptr<Summary> summary;
        uint64_t lastUse = 0;
        std::size_t bytes() const { return summary ? summary->bytes() : 0; }
    };
    // How many annotations a record's file holds, for the list of records,
    // which need not keep them.
    struct Count {
        Stamp stamp;
        int64_t count = 0;
    };

    Reply records();
    Reply header(const RecordFiles& files);
    Reply data(const RecordFiles& files, const Params& params);
    Reply annotations(const RecordFiles& files, const Params& params);
    Reply stressTest(const RecordFiles& files, const Params& params);

    const Annotations& annotationsOf(const RecordFiles& files);
    int64_t annotationCount(const RecordFiles& files);
    Summary& summaryOf(const RecordFiles& files, Record& record);

    std::mutex lock_;
    Catalog catalog_;
    std::map<std::string, Annotations> annotations_;
    std::map<std::string, CachedSummary> summaries_;
    std::map<std::string, Count> counts_;
    uint64_t uses_ = 0;
};

}  // namespace tavo::cli::view

#endif
