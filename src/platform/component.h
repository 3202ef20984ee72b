// Component base of the class library: an owner destroys what it owns.
#pragma once
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

class TComponent {
 public:
  explicit TComponent(TComponent* owner) : Owner_(owner) {
    if (Owner_) Owner_->Owned_.push_back(this);
  }
  virtual ~TComponent() {
    // Owned components go first, last created first.
    while (!Owned_.empty()) {
      TComponent* c = Owned_.back();
      delete c;  // its destructor removes it from Owned_
    }
    if (Owner_) {
      auto& v = Owner_->Owned_;
      v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
  }
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return Owner_; }
  std::string Name;
  int Tag = 0;

 private:
  TComponent* Owner_;
  std::vector<TComponent*> Owned_;
};

// Event types: fired only when assigned, with the firing object as Sender.
using TNotifyEvent = std::function<void(void* Sender)>;

// Ordered list of 8-bit strings (the class library's string list).
using TStringList = std::vector<std::string>;
