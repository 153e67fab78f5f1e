#include "line/device_recorder.h"

#include <filesystem>
#include <stdexcept>

#include "base/text_format.h"
#include "line/host_name.h"
#include "line/record_file.h"

namespace brindle {
namespace {

// The device a link leads to; the name itself when it is none.
std::string resolved(const std::string& name) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(name, error);
    return error ? name : target.string();
}

// The file by its absolute path, links left as they are; "" for none. Through UTF-8 both ways,
// which is what the arguments are on every system.
std::string absolute_path(const std::string& file) {
    if (file.empty()) {
        return "";
    }
    std::error_code error;
    const std::filesystem::path path =
        std::filesystem::absolute(std::u8string(file.begin(), file.end()), error);
    if (error) {
        return file;
    }
    const std::u8string text = path.lexically_normal().u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

DeviceFacts device_facts(const std::string& port, const std::vector<PortRecord>& listed) {
    const std::string device = resolved(port);
    for (const PortRecord& record : listed) {
        if (record.name == port || record.name == device) {
            return {is_present(record.serial_number) ? record.serial_number : "",
                    port_identity(record)};
        }
    }
    return {};
}

RecordedRun recorded_run(const RunWords& words) {
    return {words.operation, words.firmware, words.rate.baud(), words.operator_name,
            words.work_order};
}

DeviceRecorder::DeviceRecorder(RecordFile* file, const RecordedRun& run, std::string version,
                               Lister list)
    : file_(file), list_(std::move(list)) {
    if (file_ == nullptr) {
        return;
    }
    base_.host = host_name();
    base_.version = std::move(version);
    base_.operation = operation_key(run.operation);
    base_.image = run.firmware;
    base_.image_path = absolute_path(run.firmware);
    base_.rate = run.rate;
    base_.operator_name = run.operator_name;
    base_.work_order = run.work_order;
}

DeviceFacts DeviceRecorder::facts(const std::string& port) const {
    return file_ == nullptr ? DeviceFacts{} : device_facts(port, list_());
}

void DeviceRecorder::record(const DeviceFacts& facts, const PortResult& result) const {
    if (file_ == nullptr) {
        return;
    }
    // Called at the end of a port's thread, which nothing may escape: a row that could not be
    // made is a record that is not whole.
    try {
        DeviceRecord row = base_;
        row.time = iso_8601_time(std::chrono::system_clock::now());
        row.serial_number = facts.serial_number;
        row.identity = facts.identity;
        row.unit_serial = facts.unit_serial;
        row.result = result;
        file_->append(row);
    } catch (const std::exception& error) {
        std::lock_guard lock(mutex_);
        failure_ = "the row of " + result.port + " could not be made: " + error.what();
    }
}

RecordState DeviceRecorder::state() const {
    return file_ == nullptr ? RecordState{} : file_->state();
}

void DeviceRecorder::retry() const {
    if (file_ != nullptr) {
        file_->retry();
    }
}

std::string DeviceRecorder::finish() {
    if (file_ == nullptr) {
        return "";
    }
    file_->finish();
    std::string error = file_->error();
    std::lock_guard lock(mutex_);
    if (!failure_.empty()) {
        error += (error.empty() ? "" : "; ") + failure_;
    }
    return error;
}

}  // namespace brindle
