#pragma once

#include <QComboBox>
#include <QString>
#include <memory>
#include <vector>

namespace sagasu::forms {

/// One mounted file system as the drive list shows it.
struct Volume {
  QString root_path;  // where it is mounted, e.g. "/" or "/media/usb"
  QString name;       // its label, may be empty
  bool ready = true;  // mounted, ready and its root directory readable
};

/// Where the drive list gets its volumes from; tests replace it with a fixed list.
class VolumeProvider {
 public:
  virtual ~VolumeProvider() = default;
  /// The volumes, the root file system first.
  virtual std::vector<Volume> Volumes() const = 0;
};

/// The mounted file systems of this machine (QStorageInfo::mountedVolumes()); a volume counts
/// as ready when it is ready and its root directory can be read and entered.
class MountedVolumeProvider : public VolumeProvider {
 public:
  std::vector<Volume> Volumes() const override;
};

/// The drive list `Drive1`: one entry per volume ("/", "/media/usb [LABEL]"); the list is read
/// again each time it drops down. Change() runs whenever the chosen volume changes.
class DriveListBox : public QComboBox {
  Q_OBJECT

 public:
  explicit DriveListBox(std::unique_ptr<VolumeProvider> provider, QWidget* parent = nullptr);

  /// The chosen volume (a default Volume when the list is empty).
  Volume drive() const;

  /// Chooses the volume that holds `path` (the one with the longest root path that contains
  /// it), without running Change(): the drive list showing the current drive at start.
  void ShowDriveOf(const QString& path);

  /// Reads the volumes again, keeping the chosen one when it is still there.
  void Refresh();

  void showPopup() override;

 signals:
  void Change();

 private:
  void Fill(const QString& keep_root);

  std::unique_ptr<VolumeProvider> provider_;
  std::vector<Volume> volumes_;
};

}  // namespace sagasu::forms
