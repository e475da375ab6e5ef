// The blend backend's GPU instance on the system's Vulkan loader, opened at
// run time and kept loaded once opened.
#include "facecam/framegen_blend.h"

#include <QLibrary>

#include <vulkan/vulkan.h>

#include <vector>

namespace framegen {

namespace {

// The loader's entry point, or null when there is no loader.
PFN_vkGetInstanceProcAddr loaderEntry()
{
    static PFN_vkGetInstanceProcAddr const entry = [] {
#if defined(Q_OS_WIN)
        static QLibrary library(QStringLiteral("vulkan-1"));
#else
        static QLibrary library(QStringLiteral("vulkan"), 1);
#endif
        return library.load() ? reinterpret_cast<PFN_vkGetInstanceProcAddr>(library.resolve("vkGetInstanceProcAddr"))
                              : nullptr;
    }();
    return entry;
}

class VulkanBlendBackend : public Backend {
public:
    ~VulkanBlendBackend() override { destroyGpuInstance(); }

    int createGpuInstance() override
    {
        if (m_instance != VK_NULL_HANDLE)
            return 0;
        PFN_vkGetInstanceProcAddr const entry = loaderEntry();
        if (!entry)
            return -1;
        auto const create = reinterpret_cast<PFN_vkCreateInstance>(entry(VK_NULL_HANDLE, "vkCreateInstance"));
        if (!create)
            return -1;
        VkApplicationInfo app {};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.pApplicationName = "KORVEL";
        app.apiVersion = VK_API_VERSION_1_0;
        VkInstanceCreateInfo info {};
        info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        info.pApplicationInfo = &app;
        // Without a driver this is VK_ERROR_INCOMPATIBLE_DRIVER.
        VkInstance instance = VK_NULL_HANDLE;
        if (create(&info, nullptr, &instance) != VK_SUCCESS)
            return -1;
        m_instance = instance;
        m_destroy = reinterpret_cast<PFN_vkDestroyInstance>(entry(instance, "vkDestroyInstance"));

        auto const enumerate =
            reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(entry(instance, "vkEnumeratePhysicalDevices"));
        auto const properties =
            reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(entry(instance, "vkGetPhysicalDeviceProperties"));
        uint32_t count = 0;
        if (!enumerate || !properties || enumerate(instance, &count, nullptr) != VK_SUCCESS || count == 0)
            return 0;
        std::vector<VkPhysicalDevice> devices(count);
        VkResult const listed = enumerate(instance, &count, devices.data());
        if ((listed != VK_SUCCESS && listed != VK_INCOMPLETE) || count == 0)
            return 0;
        VkPhysicalDeviceProperties first {};
        properties(devices[0], &first);
        m_count = int(count);
        m_firstName = QString::fromUtf8(first.deviceName);
        return 0;
    }

    int gpuCount() const override { return m_count; }

    QString gpuName(int index) const override { return index == 0 && m_count > 0 ? m_firstName : QString(); }

    void destroyGpuInstance() override
    {
        if (m_instance != VK_NULL_HANDLE && m_destroy)
            m_destroy(m_instance, nullptr);
        m_instance = VK_NULL_HANDLE;
        m_destroy = nullptr;
        m_count = 0;
        m_firstName.clear();
    }

    std::unique_ptr<Runner> makeRunner(RunnerOptions const& options) override
    {
        return std::make_unique<BlendRunner>(options);
    }

private:
    VkInstance m_instance = VK_NULL_HANDLE;
    PFN_vkDestroyInstance m_destroy = nullptr;
    int m_count = 0;
    QString m_firstName;
};

} // namespace

std::unique_ptr<Backend> makeBlendBackend() { return std::make_unique<VulkanBlendBackend>(); }

} // namespace framegen
